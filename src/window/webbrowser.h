#pragma once

#include "commandfilewatch.h"
#include "localfileguard.h"
#include "pagerecovery.h"
#include "viewerview.h"

#include <QList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

class ErrorReport;
class QLabel;
class QWebChannel;
class QWindow;

// The embedded browser as the window sees it: the two calls the window makes
// of it, and the viewer's place among the widgets (its size, the keyboard,
// the menu, the tooltip, drops, and the note shown when the viewer stopped).
// The page itself is drawn by ViewerView, brought back by PageRecovery and
// told of the command file by CommandFileWatch.
class WebBrowser : public QWidget
{
    Q_OBJECT

public:
    enum OleCommand { OLECMDID_REFRESH = 22 };
    enum OleOption { OLECMDEXECOPT_DONTPROMPTUSER = 2 };

    WebBrowser(const QString& commandFilePath, ErrorReport& report, QWidget* parent = nullptr);
    ~WebBrowser() override;

    // The working folder, when the command file is not in it, and why not
    // (said in the status strip); before Navigate.
    void setWorkFolder(const QString& folder, const QString& note)
    {
        m_commandFileWatch.setWorkFolder(folder, note);
    }

    // Opens a local file by its path.
    void Navigate(const QString& path);
    // Only a reload without prompting is supported; anything else is reported.
    // A reload also starts the count of renderer deaths afresh.
    void ExecWB(int command, int option, const QVariant* in, QVariant* out);

    // True once the renderer died too often and the viewer area says so.
    bool restartsStopped() const { return m_recovery.restartsStopped(); }

    // Runs script in the page; done, if given, gets its value.
    void runJavaScript(const QString& script,
                       const std::function<void(const QVariant&)>& done = {});
    // The page's renderer process, or 0 while there is none.
    qint64 renderProcessPid() const { return m_viewer.renderProcessPid(); }
    // See ViewerView::setWebChannel.
    void setWebChannel(QWebChannel* channel) { m_viewer.setWebChannel(channel); }
    // The page's trajectories, whose opening the page hears of on the channel.
    TrajectoryRequests* trajectories() { return m_fileGuard.trajectories(); }

    // The page shown, and another one (with a query, say) in its place, as
    // file: URLs (the view is given them in the program's own scheme).
    QUrl url() const;
    void load(const QUrl& url);

    // The window the page is drawn in, for screen grabs: the widget's own
    // grab() does not hold it.
    QWindow* viewerWindow() const { return m_viewer.window(); }

    // For tests: the page last asked for, loaded or not; the file-request
    // guard turned off, to see what the page does on its own; WebGL off.
    QUrl requestedUrl() const;
    void setRequestGuardEnabled(bool on);
    void setWebGLEnabled(bool on) { m_viewer.setWebGLEnabled(on); }

signals:
    void loadStarted();
    void loadFinished(bool ok);
    // The page's renderer process ended; status is a
    // QWebEnginePage::RenderProcessTerminationStatus.
    void rendererTerminated(int status, int exitCode);
    // Links dropped on the viewer, which are not opened by the engine (that
    // would leave the page); addAll: Ctrl was held.
    void filesDropped(const QList<QUrl>& urls, bool addAll);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMenu(double x, double y, const QString& selectedText);
    void showTooltip(double x, double y, const QString& text);
    void showStopped(const QString& text);

    ErrorReport& m_report;
    QString m_commandFilePath;
    ViewerView m_viewer;
    LocalFileGuard m_fileGuard;
    PageRecovery m_recovery;
    CommandFileWatch m_commandFileWatch;
    Qt::KeyboardModifiers m_dropModifiers;
    QLabel* m_stoppedNote;
};
