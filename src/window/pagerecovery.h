#pragma once

#include "restartbudget.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class ViewerView;

// Why the renderer process ended, in words for the user; status is a
// QWebEnginePage::RenderProcessTerminationStatus.
QString rendererEnd(int status, int exitCode);

// Brings the page back when its renderer process dies: opens it again with a
// note that says why, within the restart budget, and says so in place of the
// page once the budget is spent.
class PageRecovery : public QObject
{
    Q_OBJECT

public:
    explicit PageRecovery(ViewerView& view, QObject* parent = nullptr);

    // True once the renderer died too often and the viewer area says so.
    bool restartsStopped() const { return m_stopped; }
    // The user asked for the page again: the count of deaths starts afresh,
    // and a stopped viewer opens the page again.
    void refresh();

    // The note for the load that follows a restart, as a statement the page
    // runs before its own scripts; empty for any other load.
    QString settingsScript() const;

signals:
    // The renderer died too often; text says so in words for the user.
    void stopped(const QString& text);

private:
    void rendererTerminated(int status, int exitCode);
    void setRestartNote(const QString& note);
    void reopenPage(const QString& note);

    ViewerView& m_view;
    RestartBudget m_restarts;
    QElapsedTimer m_clock;
    bool m_stopped = false;
    bool m_noteLoading = false;
    QString m_note;
};
