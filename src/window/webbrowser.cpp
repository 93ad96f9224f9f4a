#include "webbrowser.h"

#include "errorreport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QQmlError>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWebEngineProfile>
#include <QToolTip>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <csignal>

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
    : QWidget(parent)
    , m_report(report)
    , m_commandFilePath(QFileInfo(commandFilePath).absoluteFilePath())
    , m_fileGuard(
          [this](const QString& path, const QString& reason) {
              // The page's read fails at once; this says why, as JSON so any path
              // stays a string.
              const QJsonObject refusal{{QStringLiteral("path"), path},
                                        {QStringLiteral("reason"), reason}};
              runJavaScript(QStringLiteral("window.vaskRefusedFile && window.vaskRefusedFile(%1)")
                                .arg(QString::fromUtf8(
                                    QJsonDocument(refusal).toJson(QJsonDocument::Compact))));
          },
          m_commandFilePath)
    , m_view(new QQuickView)
{
    // The keyboard stays with the widget window: the view's own window never
    // takes the focus (a focused child window would leave the window without
    // a focus widget and outside its Tab order). This widget stands in the
    // Tab order in the view's place. The page has no use for keys (commands
    // come through the command file, 3Dmol turns and zooms by mouse), so
    // none are passed on to it.
    setFocusPolicy(Qt::StrongFocus);
    m_view->setFlag(Qt::WindowDoesNotAcceptFocus);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setColor(Qt::black);
    m_view->setSource(QUrl(QStringLiteral("qrc:/vask/webview.qml")));
    m_page = m_view->rootObject();
    if (!m_page) {
        QStringList errors;
        for (const QQmlError& error : m_view->errors())
            errors << error.toString();
        m_report.show(QStringLiteral("The viewer cannot be shown: Qt Quick's web view did not "
                                     "start (%1). Are Debian's qml6-module-qtwebengine and "
                                     "qml6-module-qtquick installed?")
                          .arg(errors.join(QStringLiteral("; "))));
    }
    m_container = QWidget::createWindowContainer(m_view, this);
    m_container->setObjectName(QStringLiteral("viewerWindow"));
    m_container->setFocusPolicy(Qt::NoFocus);
    m_view->installEventFilter(this);

    m_stoppedNote = new QLabel(this);
    m_stoppedNote->setObjectName(QStringLiteral("viewerStopped"));
    m_stoppedNote->setWordWrap(true);
    m_stoppedNote->setAlignment(Qt::AlignCenter);
    m_stoppedNote->setMargin(16);
    m_stoppedNote->setAutoFillBackground(true);
    m_stoppedNote->setStyleSheet(QStringLiteral("background: #000; color: #ddd;"));
    m_stoppedNote->hide();

    if (m_page) {
        m_profile = m_page->property("profile").value<QQuickWebEngineProfile*>();
        if (m_profile)
            m_profile->setUrlRequestInterceptor(&m_fileGuard);
        QWebEngineScript script;
        script.setName(QStringLiteral("vask-command-file"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(commandFileScript(m_commandFilePath));
        insertScript(script);

        connect(m_page, SIGNAL(pageLoadStarted()), this, SIGNAL(loadStarted()));
        connect(m_page, SIGNAL(pageLoadFinished(bool)), this, SIGNAL(loadFinished(bool)));
        connect(m_page, SIGNAL(answered(int, QVariant)), this, SLOT(answered(int, QVariant)));
        connect(m_page, SIGNAL(linksDropped(QVariant)), this, SLOT(linksDropped(QVariant)));
        connect(m_page, SIGNAL(menuAsked(double, double, QString)), this,
                SLOT(showMenu(double, double, QString)));
        connect(m_page, SIGNAL(tooltipAsked(double, double, QString)), this,
                SLOT(showTooltip(double, double, QString)));
        // The view's status values are QWebEnginePage's.
        connect(m_page, SIGNAL(rendererEnded(int, int)), this, SLOT(rendererEnded(int, int)));
    }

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
    connect(this, &WebBrowser::loadStarted, this, [this] {
        m_noteLoading = m_noteSet;
        ++m_loads;
    });
    connect(this, &WebBrowser::loadFinished, this, [this](bool ok) {
        const QString note = m_noteLoading ? m_note : QString();
        if (m_noteLoading)
            setRestartNote(QString());
        if (ok)
            QTimer::singleShot(readCheckDelayMs, this, [this, note, load = m_loads] {
                if (load == m_loads)
                    checkPageCanRead(note, readChecks);
            });
    });
}

void WebBrowser::insertScript(const QWebEngineScript& script)
{
    QObject* scripts = m_page ? m_page->property("userScripts").value<QObject*>() : nullptr;
    if (scripts)
        QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script));
}

void WebBrowser::removeScripts(const QString& name)
{
    QObject* scripts = m_page ? m_page->property("userScripts").value<QObject*>() : nullptr;
    if (!scripts)
        return;
    QList<QWebEngineScript> found;
    QMetaObject::invokeMethod(scripts, "find", Q_RETURN_ARG(QList<QWebEngineScript>, found),
                              Q_ARG(QString, name));
    for (const QWebEngineScript& old : found) {
        bool removed = false;
        QMetaObject::invokeMethod(scripts, "remove", Q_RETURN_ARG(bool, removed),
                                  Q_ARG(QWebEngineScript, old));
    }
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
    // A check belongs to the page it was asked of: once another load has
    // started, its answer and its later looks say nothing of the new page,
    // which has checks of its own (two chains at once opened the page a
    // third time on a slow machine).
    const std::shared_ptr<bool> alive = m_alive;
    const int load = m_loads;
    runJavaScript(
        QStringLiteral("window.vaskState ? [window.vaskReads, vaskState().status] : null"),
        [this, alive, note, checksLeft, load](const QVariant& answer) {
            if (!*alive || m_stopped || load != m_loads)
                return;
            const QVariantList reads = answer.toList();
            // The page's scripts are read from local files too: a page that
            // has finished loading and still has no state after every look
            // was locked out of them, and is opened again like the other.
            if (reads.size() != 2 && checksLeft <= 1 && m_reopenings < maxReopenings &&
                QFileInfo::exists(m_pageUrl.toLocalFile())) {
                ++m_reopenings;
                reopenPage(note);
                return;
            }
            if (reads.size() != 2 || reads[0].toInt() == 0) {
                // Not read yet (a slow start): look again a little later.
                if (checksLeft > 1)
                    QTimer::singleShot(readCheckDelayMs, this, [this, note, checksLeft, load] {
                        if (load == m_loads)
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
    // The guard is a member and goes first; the profile must not ask it then.
    if (m_profile)
        m_profile->setUrlRequestInterceptor(nullptr);
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
}

void WebBrowser::Navigate(const QString& path)
{
    load(QUrl::fromLocalFile(path));
}

void WebBrowser::load(const QUrl& url)
{
    m_pageUrl = url;
    if (m_page)
        m_page->setProperty("url", url);
}

QUrl WebBrowser::url() const
{
    return m_page ? m_page->property("url").toUrl() : QUrl();
}

QUrl WebBrowser::requestedUrl() const
{
    return m_pageUrl;
}

QWindow* WebBrowser::viewerWindow() const
{
    return m_view;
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
            m_container->show();
            reopenPage(QString());
        } else {
            reload();
        }
        return;
    }
    m_report.show(QStringLiteral("The browser cannot carry out command %1 with option %2.")
                      .arg(command)
                      .arg(option));
}

void WebBrowser::reload()
{
    if (m_page)
        QMetaObject::invokeMethod(m_page, "reload");
}

void WebBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_container->setGeometry(rect());
    m_stoppedNote->setGeometry(rect());
}

bool WebBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the viewer puts the keyboard there, as in any other control.
    if (watched == m_view && event->type() == QEvent::MouseButtonPress && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    // Qt Quick's drop area does not say which keys were held; the drop as the
    // window got it does, just before the area hears of it.
    if (watched == m_view && event->type() == QEvent::Drop)
        m_dropModifiers = static_cast<QDropEvent*>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

void WebBrowser::runJavaScript(const QString& script,
                               const std::function<void(const QVariant&)>& done)
{
    if (!m_page)
        return;
    int id = 0;
    if (done) {
        id = m_nextAnswer++;
        m_pending.insert(id, done);
    }
    QMetaObject::invokeMethod(m_page, "run", Q_ARG(QVariant, script), Q_ARG(QVariant, id));
}

void WebBrowser::answered(int id, const QVariant& result)
{
    const auto done = m_pending.take(id);
    if (!done)
        return;
    // Page values arrive as script values; the callers expect plain ones, as
    // the engine's own call gives them.
    done(result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result);
}

qint64 WebBrowser::renderProcessPid() const
{
    return m_page ? m_page->property("renderProcessPid").toLongLong() : 0;
}

void WebBrowser::setWebChannel(QWebChannel* channel)
{
    if (!m_page)
        return;
    QQmlWebChannel* given = qobject_cast<QQmlWebChannel*>(channel);
    QQmlWebChannel* old = m_ownChannel;
    m_ownChannel = nullptr;
    if (channel && !given) {
        // Qt Quick's view takes only its own kind of channel: one of those
        // carries the same objects, under the same names.
        m_ownChannel = new QQmlWebChannel(this);
        static_cast<QWebChannel*>(m_ownChannel)->registerObjects(channel->registeredObjects());
        given = m_ownChannel;
    }
    m_page->setProperty("webChannel", QVariant::fromValue(given));
    // Only once the view has let go of it.
    if (old)
        old->deleteLater();
}

void WebBrowser::setRequestGuardEnabled(bool on)
{
    if (m_profile)
        m_profile->setUrlRequestInterceptor(on ? &m_fileGuard : nullptr);
}

void WebBrowser::setWebGLEnabled(bool on)
{
    if (QObject* settings = m_page ? m_page->property("settings").value<QObject*>() : nullptr)
        settings->setProperty("webGLEnabled", on);
}

void WebBrowser::linksDropped(const QVariant& urls)
{
    QList<QUrl> links;
    const QVariant plain = urls.canConvert<QJSValue>() ? urls.value<QJSValue>().toVariant() : urls;
    for (const QVariant& link : plain.toList())
        links << link.toUrl();
    if (!links.isEmpty())
        emit filesDropped(links, m_dropModifiers.testFlag(Qt::ControlModifier));
}

void WebBrowser::showMenu(double x, double y, const QString& selectedText)
{
    // Over the molecule 3Dmol keeps the right button for itself and no menu
    // is asked for. Elsewhere (the status strip) the one thing worth doing
    // is copying its text: going back, forward or to the page source would
    // take the viewer away.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("viewerMenu"));
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    copy->setEnabled(!selectedText.isEmpty());
    connect(copy, &QAction::triggered, this, [this] {
        if (m_page)
            QMetaObject::invokeMethod(m_page, "copySelection");
    });
    QAction* selectAll = menu->addAction(QStringLiteral("Select All"));
    connect(selectAll, &QAction::triggered, this, [this] {
        if (m_page)
            QMetaObject::invokeMethod(m_page, "selectAllText");
    });
    menu->popup(mapToGlobal(QPoint(qRound(x), qRound(y))));
}

void WebBrowser::showTooltip(double x, double y, const QString& text)
{
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(mapToGlobal(QPoint(qRound(x), qRound(y))), text, this);
}

void WebBrowser::rendererEnded(int status, int exitCode)
{
    // Qt Quick's view (Qt 6.4) says "crashed" for a renderer ended by any
    // signal, where the widget view tells a kill (SIGKILL, SIGTERM, SIGINT,
    // as Chromium counts them) from a crash; the user is told which.
    if (status == QWebEnginePage::CrashedTerminationStatus &&
        (exitCode == SIGKILL || exitCode == SIGTERM || exitCode == SIGINT))
        status = QWebEnginePage::KilledTerminationStatus;
    emit rendererTerminated(status, exitCode);
    if (status == QWebEnginePage::NormalTerminationStatus || m_stopped)
        return;
    const QString why =
        rendererEnd(QWebEnginePage::RenderProcessTerminationStatus(status), exitCode);
    if (!m_restarts.allowRestart(m_clock.elapsed())) {
        m_stopped = true;
        setRestartNote(QString());
        // Said by the window itself, in place of the dead page: a message page
        // would need a renderer again. Nothing is drawn over the view's own
        // window, so it is put away meanwhile.
        m_stoppedNote->setText(stoppedText(why));
        m_stoppedNote->setGeometry(rect());
        m_container->hide();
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
        removeScripts(restartNoteName);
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
    insertScript(script);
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
    runJavaScript(QStringLiteral("window.vaskReadCommandFile && window.vaskReadCommandFile()"));
}
