#pragma once

#include "localfileguard.h"
#include "restartbudget.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

class ErrorReport;
class QLabel;
class QWebChannel;

// The embedded browser, with the two calls the window makes of it. It also
// tells the page when the command file changes, so the page need not poll it,
// and brings the page back when its renderer process dies.
class WebBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    enum OleCommand { OLECMDID_REFRESH = 22 };
    enum OleOption { OLECMDEXECOPT_DONTPROMPTUSER = 2 };

    WebBrowser(const QString& commandFilePath, ErrorReport& report, QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Opens a local file by its path.
    void Navigate(const QString& path);
    // Only a reload without prompting is supported; anything else is reported.
    // A reload also starts the count of renderer deaths afresh.
    void ExecWB(int command, int option, const QVariant* in, QVariant* out);

    // True once the renderer died too often and the viewer area says so.
    bool restartsStopped() const { return m_stopped; }

    // Runs script in the page; done, if given, gets its value.
    void runJavaScript(const QString& script,
                       const std::function<void(const QVariant&)>& done = {});
    // The page's renderer process, or 0 while there is none.
    qint64 renderProcessPid() const;
    // The objects the page may call (through qt.webChannelTransport).
    void setWebChannel(QWebChannel* channel);

signals:
    // The page's renderer process ended; status is a
    // QWebEnginePage::RenderProcessTerminationStatus.
    void rendererTerminated(int status, int exitCode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void setRestartNote(const QString& note);
    void setUpPage(QWebEnginePage* page);
    void reopenPage(const QString& note);
    void checkPageCanRead(const QString& note, int checksLeft);
    void watchCommandFile();
    void commandFileChanged();
    void pokePage();

    ErrorReport& m_report;
    QString m_commandFilePath;
    QFileSystemWatcher m_watcher;
    QTimer m_poke;
    QUrl m_pageUrl;
    RestartBudget m_restarts;
    QElapsedTimer m_clock;
    bool m_stopped = false;
    bool m_noteSet = false;
    bool m_noteLoading = false;
    QString m_note;
    int m_reopenings = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    LocalFileGuard m_fileGuard;
    QLabel* m_stoppedNote;
};
