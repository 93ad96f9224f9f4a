#pragma once

#include "localfileguard.h"
#include "restartbudget.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class ErrorReport;
class QLabel;
class QQuickView;
class QQuickWebEngineProfile;
class QQmlWebChannel;
class QWebChannel;
class QWebEngineScript;
class QWindow;

// The embedded browser, with the two calls the window makes of it. It also
// tells the page when the command file changes, so the page need not poll it,
// and brings the page back when its renderer process dies.
//
// The page is drawn by Qt Quick's web view in a window of its own, placed in
// this widget: the engine's frames go straight to the screen, instead of
// into a texture the widget window composites once more on every frame
// (which cost as much again as the page while it spins). The view is driven
// only through what webview.qml declares.
class WebBrowser : public QWidget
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
    // Objects the page reaches through qt.webChannelTransport; none by
    // default, nullptr takes them away. The objects of a plain QWebChannel
    // are those registered when this is called (Qt Quick's view takes only a
    // QQmlWebChannel, so they are carried over to one); a QQmlWebChannel is
    // used as it is, objects registered later included.
    void setWebChannel(QWebChannel* channel);

    // The page shown, and another one (with a query, say) in its place.
    QUrl url() const;
    void load(const QUrl& url);

    // The window the page is drawn in, for screen grabs: the widget's own
    // grab() does not hold it.
    QWindow* viewerWindow() const;

    // For tests: the page last asked for, loaded or not; the file-request
    // guard turned off, to see what the page does on its own; WebGL off.
    QUrl requestedUrl() const;
    void setRequestGuardEnabled(bool on);
    void setWebGLEnabled(bool on);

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

private slots:
    // What the view's own signals carry, connected by name.
    void rendererEnded(int status, int exitCode);
    void answered(int id, const QVariant& result);
    void linksDropped(const QVariant& urls);
    void showMenu(double x, double y, const QString& selectedText);
    void showTooltip(double x, double y, const QString& text);

private:
    void insertScript(const QWebEngineScript& script);
    void removeScripts(const QString& name);
    void reload();
    void setRestartNote(const QString& note);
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
    // Loads started so far; a check of the page's reads is for one of them.
    int m_loads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    LocalFileGuard m_fileGuard;
    QQuickView* m_view;
    QWidget* m_container;
    QObject* m_page = nullptr;
    QQuickWebEngineProfile* m_profile = nullptr;
    QQmlWebChannel* m_ownChannel = nullptr;
    Qt::KeyboardModifiers m_dropModifiers;
    int m_nextAnswer = 1;
    QHash<int, std::function<void(const QVariant&)>> m_pending;
    QLabel* m_stoppedNote;
};
