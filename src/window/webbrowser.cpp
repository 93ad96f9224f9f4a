#include "webbrowser.h"

#include "errorreport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// Where the command file is, as a statement run before the page's own
// scripts. Built by a JSON encoder, so an odd folder name stays a string.
QString commandFileScript(const QString& path)
{
    const QJsonObject info{
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
        {QStringLiteral("charset"), QStringLiteral("utf-8")},
        {QStringLiteral("watched"), true},
    };
    return QStringLiteral("window.vaskCommandFile = %1;")
        .arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
}

// A reload straight after the death now and then gave a page that could not
// read local files; a moment for the engine to clear the dead renderer away
// avoids that.
constexpr int restartDelayMs = 300;

// How long after a load the host asks whether the page could read the
// command file, how often it asks again while the page has not read it yet,
// and how often in a row it opens the page again because of it.
constexpr int readCheckDelayMs = 1500;
constexpr int readChecks = 4;
constexpr int maxReopenings = 2;

const QString restartNoteName = QStringLiteral("vask-restart-note");

// In words for the user; the engine cannot tell an out-of-memory kill from
// any other kill, so both are named.
QString rendererEnd(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("its renderer process crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("its renderer process was killed (signal %1: by another program, "
                              "or by the system when memory ran out)")
            .arg(exitCode);
    default:
        return QStringLiteral("its renderer process ended with exit code %1").arg(exitCode);
    }
}

QString stoppedText(const QString& why)
{
    return QStringLiteral("The viewer stopped: %1, and it died %2 times within a minute, so vask "
                          "no longer reloads it by itself. Press \"refresh page\" to try again.")
        .arg(why)
        .arg(RestartBudget::deathsThatStop);
}

} // namespace

WebBrowser::WebBrowser(const QString& commandFilePath, ErrorReport& report, QWidget* parent)
    : QWebEngineView(parent)
    , m_report(report)
    , m_commandFilePath(QFileInfo(commandFilePath).absoluteFilePath())
    , m_fileGuard(
          [this](const QString& path, const QString& reason) {
              // The page's read fails at once; this says why, as JSON so any path
              // stays a string.
              const QJsonObject refusal{{QStringLiteral("path"), path},
                                        {QStringLiteral("reason"), reason}};
              page()->runJavaScript(
                  QStringLiteral("window.vaskRefusedFile && window.vaskRefusedFile(%1)")
                      .arg(QString::fromUtf8(
                          QJsonDocument(refusal).toJson(QJsonDocument::Compact))));
          },
          m_commandFilePath)
{
    // The engine's own child widget takes the focus; the view must still
    // stand in the keyboard order so that Tab can reach it.
    setFocusPolicy(Qt::StrongFocus);

    m_stoppedNote = new QLabel(this);
    m_stoppedNote->setObjectName(QStringLiteral("viewerStopped"));
    m_stoppedNote->setWordWrap(true);
    m_stoppedNote->setAlignment(Qt::AlignCenter);
    m_stoppedNote->setMargin(16);
    m_stoppedNote->setAutoFillBackground(true);
    m_stoppedNote->setStyleSheet(QStringLiteral("background: #000; color: #ddd;"));
    m_stoppedNote->hide();

    setUpPage(page());

    // A rewrite shows up as several change events (truncate, write, close);
    // one read by the page is enough for all of them.
    m_poke.setSingleShot(true);
    m_poke.setInterval(0);
    connect(&m_poke, &QTimer::timeout, this, &WebBrowser::pokePage);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &WebBrowser::commandFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &WebBrowser::commandFileChanged);
    watchCommandFile();

    m_clock.start();
    // The note is for the one load that follows a restart, not for later
    // reloads the user asks for.
    // A load that ends before the restart's own one starts keeps the note.
    connect(this, &QWebEngineView::loadStarted, this, [this] { m_noteLoading = m_noteSet; });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        const QString note = m_noteLoading ? m_note : QString();
        if (m_noteLoading)
            setRestartNote(QString());
        if (ok)
            QTimer::singleShot(readCheckDelayMs, this,
                               [this, note] { checkPageCanRead(note, readChecks); });
    });
}

void WebBrowser::setUpPage(QWebEnginePage* page)
{
    page->setUrlRequestInterceptor(&m_fileGuard);

    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);

    QWebEngineScript script;
    script.setName(QStringLiteral("vask-command-file"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(commandFileScript(m_commandFilePath));
    page->scripts().insert(script);

    connect(page, &QWebEnginePage::renderProcessTerminated, this, &WebBrowser::rendererEnded);
}

void WebBrowser::reopenPage(const QString& note)
{
    setRestartNote(note);
    m_note = note;
    load(m_pageUrl);
}

void WebBrowser::checkPageCanRead(const QString& note, int checksLeft)
{
    // The page's own word on its reads of the command file: the engine
    // sometimes opens the page after its renderer was killed without the
    // right to read local files, and then every read fails as "not found".
    // If the host can read the file, opening the page again mends that.
    const std::shared_ptr<bool> alive = m_alive;
    page()->runJavaScript(
        QStringLiteral("window.vaskState ? [window.vaskReads, vaskState().status] : null"),
        [this, alive, note, checksLeft](const QVariant& answer) {
            if (!*alive || m_stopped)
                return;
            const QVariantList reads = answer.toList();
            if (reads.size() != 2 || reads[0].toInt() == 0) {
                // Not read yet (a slow start): look again a little later.
                if (checksLeft > 1)
                    QTimer::singleShot(readCheckDelayMs, this, [this, note, checksLeft] {
                        checkPageCanRead(note, checksLeft - 1);
                    });
                return;
            }
            const bool lockedOut =
                reads[1].toString().contains(QStringLiteral("cannot read the command file")) &&
                reads[1].toString().contains(QStringLiteral("(not found or not readable)"));
            const QFileInfo file(m_commandFilePath);
            if (!lockedOut || !file.isFile() || !file.isReadable() ||
                refusedLocalFile(m_commandFilePath, true)) {
                m_reopenings = 0;
                return;
            }
            if (m_reopenings >= maxReopenings)
                return;
            ++m_reopenings;
            reopenPage(note);
        });
}

WebBrowser::~WebBrowser()
{
    *m_alive = false;
    // The guard is a member and goes first; the page must not ask it then.
    page()->setUrlRequestInterceptor(nullptr);
}

void WebBrowser::Navigate(const QString& path)
{
    m_pageUrl = QUrl::fromLocalFile(path);
    load(m_pageUrl);
}

void WebBrowser::ExecWB(int command, int option, const QVariant*, QVariant*)
{
    if (command == OLECMDID_REFRESH && option == OLECMDEXECOPT_DONTPROMPTUSER) {
        m_restarts.reset();
        setRestartNote(QString());
        if (m_stopped) {
            // What is shown is the message, not the page: open the page again.
            m_stopped = false;
            m_stoppedNote->hide();
            reopenPage(QString());
        } else {
            triggerPageAction(QWebEnginePage::Reload);
        }
        return;
    }
    m_report.show(QStringLiteral("The browser cannot carry out command %1 with option %2.")
                      .arg(command)
                      .arg(option));
}

void WebBrowser::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    m_stoppedNote->setGeometry(rect());
}

void WebBrowser::runJavaScript(const QString& script,
                               const std::function<void(const QVariant&)>& done)
{
    if (done)
        page()->runJavaScript(script, done);
    else
        page()->runJavaScript(script);
}

qint64 WebBrowser::renderProcessPid() const
{
    return page()->renderProcessPid();
}

void WebBrowser::setWebChannel(QWebChannel* channel)
{
    page()->setWebChannel(channel);
}

void WebBrowser::rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    emit rendererTerminated(int(status), exitCode);
    if (status == QWebEnginePage::NormalTerminationStatus || m_stopped)
        return;
    const QString why = rendererEnd(status, exitCode);
    if (!m_restarts.allowRestart(m_clock.elapsed())) {
        m_stopped = true;
        setRestartNote(QString());
        // Said by the window itself, over the dead page: a message page would
        // need a renderer again.
        m_stoppedNote->setText(stoppedText(why));
        m_stoppedNote->setGeometry(rect());
        m_stoppedNote->show();
        m_stoppedNote->raise();
        return;
    }
    // The page reads the command file as it loads and so runs the last
    // command again; the note tells the user why the view was rebuilt. Not
    // from within the dying page's own signal, since it is replaced.
    QTimer::singleShot(restartDelayMs, this, [this, why] {
        reopenPage(QStringLiteral("viewer restarted: %1").arg(why));
    });
}

void WebBrowser::setRestartNote(const QString& note)
{
    if (m_noteSet) {
        for (const QWebEngineScript& old : page()->scripts().find(restartNoteName))
            page()->scripts().remove(old);
        m_noteSet = false;
    }
    m_noteLoading = false;
    if (note.isEmpty())
        return;
    // Encoded as JSON, so whatever the text holds stays a string.
    const QJsonObject info{{QStringLiteral("message"), note}};
    QWebEngineScript script;
    script.setName(restartNoteName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(
        QStringLiteral("window.vaskRestart = %1;")
            .arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    page()->scripts().insert(script);
    m_noteSet = true;
}

void WebBrowser::watchCommandFile()
{
    // The folder is watched too: another writer may remove the file or put a
    // new one in its place, which ends the watch on the old one.
    const QString folder = QFileInfo(m_commandFilePath).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (!m_watcher.files().contains(m_commandFilePath) && QFileInfo::exists(m_commandFilePath))
        m_watcher.addPath(m_commandFilePath);
}

void WebBrowser::commandFileChanged()
{
    watchCommandFile();
    m_poke.start();
}

void WebBrowser::pokePage()
{
    page()->runJavaScript(
        QStringLiteral("window.vaskReadCommandFile && window.vaskReadCommandFile()"));
}
