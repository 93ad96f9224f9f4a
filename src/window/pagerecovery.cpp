#include "pagerecovery.h"

#include "viewerview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace {

QString stoppedText(const QString& why)
{
    return QStringLiteral("The viewer stopped: %1, and it died %2 times within a minute, so vask "
                          "no longer reloads it by itself. Press \"refresh page\" to try again.")
        .arg(why)
        .arg(RestartBudget::deathsThatStop);
}

} // namespace

// In words for the user; the engine cannot tell an out-of-memory kill from
// any other kill, so both are named.
QString rendererEnd(int status, int exitCode)
{
    switch (QWebEnginePage::RenderProcessTerminationStatus(status)) {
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

PageRecovery::PageRecovery(ViewerView& view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{
    m_clock.start();
    connect(&m_view, &ViewerView::rendererTerminated, this, &PageRecovery::rendererTerminated);
    // The note is for the one load that follows a restart, not for later
    // reloads the user asks for.
    // A load that ends before the restart's own one starts keeps the note.
    connect(&m_view, &ViewerView::loadStarted, this, [this] { m_noteLoading = !m_note.isEmpty(); });
    connect(&m_view, &ViewerView::loadFinished, this, [this] {
        if (m_noteLoading)
            setRestartNote(QString());
    });
}

QString PageRecovery::settingsScript() const
{
    if (m_note.isEmpty())
        return QString();
    // Encoded as JSON, so whatever the text holds stays a string.
    const QJsonObject info{{QStringLiteral("message"), m_note}};
    return QStringLiteral("window.vaskRestart = %1;\n")
        .arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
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
    m_view.load(m_view.requestedUrl());
}

void PageRecovery::rendererTerminated(int status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus || m_stopped)
        return;
    const QString why = rendererEnd(status, exitCode);
    if (!m_restarts.allowRestart(m_clock.elapsed())) {
        m_stopped = true;
        setRestartNote(QString());
        emit stopped(stoppedText(why));
        return;
    }
    // The page reads the command file as it loads and so runs the last
    // command again; the note tells the user why the view was rebuilt. Not
    // from within the dying page's own signal, since it is replaced.
    QTimer::singleShot(
        0, this, [this, why] { reopenPage(QStringLiteral("viewer restarted: %1").arg(why)); });
}

void PageRecovery::setRestartNote(const QString& note)
{
    m_note = note;
    m_noteLoading = false;
}
