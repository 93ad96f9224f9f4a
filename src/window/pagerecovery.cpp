#include "pagerecovery.h"

#include "localfileguard.h"
#include "viewerview.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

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

PageRecovery::PageRecovery(ViewerView& view, QString commandFilePath, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_commandFilePath(std::move(commandFilePath))
{
    m_clock.start();
    connect(&m_view, &ViewerView::rendererTerminated, this, &PageRecovery::rendererTerminated);
    // The note is for the one load that follows a restart, not for later
    // reloads the user asks for.
    // A load that ends before the restart's own one starts keeps the note.
    connect(&m_view, &ViewerView::loadStarted, this, [this] {
        m_noteLoading = m_noteSet;
        ++m_loads;
    });
    connect(&m_view, &ViewerView::loadFinished, this, [this](bool ok) {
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

PageRecovery::~PageRecovery()
{
    *m_alive = false;
}

void PageRecovery::refresh()
{
    m_restarts.reset();
    setRestartNote(QString());
    if (m_stopped) {
        // What is shown is the message, not the page: open the page again.
        m_stopped = false;
        reopenPage(QString());
    } else {
        m_view.reload();
    }
}

void PageRecovery::reopenPage(const QString& note)
{
    setRestartNote(note);
    m_note = note;
    m_view.load(m_view.requestedUrl());
}

void PageRecovery::checkPageCanRead(const QString& note, int checksLeft)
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
    m_view.run(
        QStringLiteral("window.vaskState ? [window.vaskReads, vaskState().status] : null"),
        [this, alive, note, checksLeft, load](const QVariant& answer) {
            if (!*alive || m_stopped || load != m_loads)
                return;
            const QVariantList reads = answer.toList();
            // The page's scripts are read from local files too: a page that
            // has finished loading and still has no state after every look
            // was locked out of them, and is opened again like the other.
            if (reads.size() != 2 && checksLeft <= 1 && m_reopenings < maxReopenings &&
                QFileInfo::exists(m_view.requestedUrl().toLocalFile())) {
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

void PageRecovery::rendererTerminated(int status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus || m_stopped)
        return;
    const QString why =
        rendererEnd(QWebEnginePage::RenderProcessTerminationStatus(status), exitCode);
    if (!m_restarts.allowRestart(m_clock.elapsed())) {
        m_stopped = true;
        setRestartNote(QString());
        emit stopped(stoppedText(why));
        return;
    }
    // The page reads the command file as it loads and so runs the last
    // command again; the note tells the user why the view was rebuilt. Not
    // from within the dying page's own signal, since it is replaced.
    QTimer::singleShot(restartDelayMs, this, [this, why] {
        reopenPage(QStringLiteral("viewer restarted: %1").arg(why));
    });
}

void PageRecovery::setRestartNote(const QString& note)
{
    if (m_noteSet) {
        m_view.removeScripts(restartNoteName);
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
    m_view.insertScript(script);
    m_noteSet = true;
}
