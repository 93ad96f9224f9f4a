#pragma once

#include "restartbudget.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class ViewerView;

// Brings the page back when its renderer process dies: opens it again with a
// note that says why, within the restart budget, and says so in place of the
// page once the budget is spent. After each load it checks that the page
// could read the command file, and opens the page again if it was locked out.
class PageRecovery : public QObject
{
    Q_OBJECT

public:
    // commandFilePath: absolute.
    PageRecovery(ViewerView& view, QString commandFilePath, QObject* parent = nullptr);
    ~PageRecovery() override;

    // True once the renderer died too often and the viewer area says so.
    bool restartsStopped() const { return m_stopped; }
    // The user asked for the page again: the count of deaths starts afresh,
    // and a stopped viewer opens the page again.
    void refresh();

signals:
    // The renderer died too often; text says so in words for the user.
    void stopped(const QString& text);

private:
    void rendererTerminated(int status, int exitCode);
    void setRestartNote(const QString& note);
    void reopenPage(const QString& note);
    void checkPageCanRead(const QString& note, int checksLeft);

    ViewerView& m_view;
    QString m_commandFilePath;
    RestartBudget m_restarts;
    QElapsedTimer m_clock;
    bool m_stopped = false;
    bool m_noteSet = false;
    bool m_noteLoading = false;
    QString m_note;
    int m_reopenings = 0;
    // Loads started so far; a check of the page's reads is for one of them.
    int m_loads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
