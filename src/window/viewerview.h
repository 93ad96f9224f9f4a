#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>

class ErrorReport;
class QQuickView;
class QQuickWebEngineProfile;
class QQmlWebChannel;
class QWebChannel;
class QWebEngineUrlSchemeHandler;
class QWidget;
class QWindow;

// The bridge to Qt Quick's web view: the one class that knows webview.qml.
// It loads and reloads the page, runs script with or without an answer, hands
// the view the web channel, its settings and the handler of the program's
// own URL scheme, and passes on what the view says (loads, renderer deaths,
// drops, menu and tooltip asks).
//
// The page is drawn by Qt Quick's web view in a window of its own, placed in
// the host widget: the engine's frames go straight to the screen, instead of
// into a texture the widget window composites once more on every frame
// (which cost as much again as the page while it spins). The view is driven
// only through what webview.qml declares.
class ViewerView : public QObject
{
    Q_OBJECT

public:
    // host: the widget the view's window is placed in, or nullptr for a
    // window of its own (runs without the program's window); report: told
    // if Qt Quick's view cannot start.
    ViewerView(ErrorReport& report, QWidget* host);
    ~ViewerView() override;

    // The widget that holds the view's window, to be placed by the host;
    // nullptr without a host.
    QWidget* container() const { return m_container; }
    // The window the page is drawn in, for screen grabs: the widget's own
    // grab() does not hold it.
    QWindow* window() const;

    void load(const QUrl& url);
    void reload();
    // The page shown, and the page last asked for, loaded or not.
    QUrl url() const;
    QUrl requestedUrl() const { return m_pageUrl; }

    // Runs script in the page; done, if given, gets its value.
    void run(const QString& script, const std::function<void(const QVariant&)>& done = {});
    // The page's renderer process, or 0 while there is none.
    qint64 renderProcessPid() const;
    // Objects the page reaches through qt.webChannelTransport; none by
    // default, nullptr takes them away. The objects of a plain QWebChannel
    // are those registered when this is called (Qt Quick's view takes only a
    // QQmlWebChannel, so they are carried over to one); a QQmlWebChannel is
    // used as it is, objects registered later included.
    void setWebChannel(QWebChannel* channel);
    // The view's requests of scheme go to handler; nullptr takes the
    // handler given before away. The profile is the engine's default one,
    // shared by every view of the program: the newest handler serves them.
    void setUrlSchemeHandler(const QByteArray& scheme, QWebEngineUrlSchemeHandler* handler);
    void setWebGLEnabled(bool on);

    void copySelection();
    void selectAllText();

signals:
    void loadStarted();
    void loadFinished(bool ok);
    // The page's renderer process ended; status is a
    // QWebEnginePage::RenderProcessTerminationStatus.
    void rendererTerminated(int status, int exitCode);
    // Links dropped on the viewer, which are not opened by the engine (that
    // would leave the page).
    void linksDropped(const QList<QUrl>& urls);
    // At a point of the view's window.
    void menuAsked(double x, double y, const QString& selectedText);
    // An empty text hides the tooltip.
    void tooltipAsked(double x, double y, const QString& text);

private slots:
    // What the view's own signals carry, connected by name.
    void rendererEnded(int status, int exitCode);
    void answered(int id, const QVariant& result);
    void pageLinksDropped(const QVariant& urls);

private:
    QUrl m_pageUrl;
    bool m_ownsWindow;
    QQuickView* m_view;
    QWidget* m_container = nullptr;
    QObject* m_page = nullptr;
    QQuickWebEngineProfile* m_profile = nullptr;
    QQmlWebChannel* m_ownChannel = nullptr;
    QWebEngineUrlSchemeHandler* m_schemeHandler = nullptr;
    int m_nextAnswer = 1;
    QHash<int, std::function<void(const QVariant&)>> m_pending;
};
