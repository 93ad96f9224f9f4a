#include "viewerview.h"

#include "errorreport.h"

#include <QJSValue>
#include <QQmlError>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWebEngineProfile>
#include <QWebEnginePage>
#include <QWidget>

#include <csignal>

ViewerView::ViewerView(ErrorReport& report, QWidget* host)
    : QObject(host)
    , m_ownsWindow(!host)
    , m_view(new QQuickView)
{
    // The keyboard stays with the widget window: the view's own window never
    // takes the focus (a focused child window would leave the window without
    // a focus widget and outside its Tab order). The host widget stands in
    // the Tab order in the view's place. The page has no use for keys
    // (commands come through the command file, 3Dmol turns and zooms by
    // mouse), so none are passed on to it.
    m_view->setFlag(Qt::WindowDoesNotAcceptFocus);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setColor(Qt::black);
    m_view->setSource(QUrl(QStringLiteral("qrc:/vask/webview.qml")));
    m_page = m_view->rootObject();
    if (!m_page) {
        QStringList errors;
        for (const QQmlError& error : m_view->errors())
            errors << error.toString();
        report.show(QStringLiteral("The viewer cannot be shown: Qt Quick's web view did not "
                                   "start (%1). Are Debian's qml6-module-qtwebengine and "
                                   "qml6-module-qtquick installed?")
                        .arg(errors.join(QStringLiteral("; "))));
    }
    if (host) {
        m_container = QWidget::createWindowContainer(m_view, host);
        m_container->setObjectName(QStringLiteral("viewerWindow"));
        m_container->setFocusPolicy(Qt::NoFocus);
    }

    if (m_page) {
        m_profile = m_page->property("profile").value<QQuickWebEngineProfile*>();
        connect(m_page, SIGNAL(pageLoadStarted()), this, SIGNAL(loadStarted()));
        connect(m_page, SIGNAL(pageLoadFinished(bool)), this, SIGNAL(loadFinished(bool)));
        connect(m_page, SIGNAL(answered(int, QVariant)), this, SLOT(answered(int, QVariant)));
        connect(m_page, SIGNAL(linksDropped(QVariant)), this, SLOT(pageLinksDropped(QVariant)));
        connect(m_page, SIGNAL(menuAsked(double, double, QString)), this,
                SIGNAL(menuAsked(double, double, QString)));
        connect(m_page, SIGNAL(tooltipAsked(double, double, QString)), this,
                SIGNAL(tooltipAsked(double, double, QString)));
        // The view's status values are QWebEnginePage's.
        connect(m_page, SIGNAL(rendererEnded(int, int)), this, SLOT(rendererEnded(int, int)));
    }
}

ViewerView::~ViewerView()
{
    // The view's window belongs to the container, if there is one, and
    // outlives this.
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    if (m_ownsWindow)
        delete m_view;
}

QWindow* ViewerView::window() const
{
    return m_view;
}

void ViewerView::load(const QUrl& url)
{
    m_pageUrl = url;
    if (m_page)
        m_page->setProperty("url", url);
}

void ViewerView::reload()
{
    if (m_page)
        QMetaObject::invokeMethod(m_page, "reload");
}

QUrl ViewerView::url() const
{
    return m_page ? m_page->property("url").toUrl() : QUrl();
}

void ViewerView::run(const QString& script, const std::function<void(const QVariant&)>& done)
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

void ViewerView::answered(int id, const QVariant& result)
{
    const auto done = m_pending.take(id);
    if (!done)
        return;
    // Page values arrive as script values; the callers expect plain ones, as
    // the engine's own call gives them.
    done(result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result);
}

qint64 ViewerView::renderProcessPid() const
{
    return m_page ? m_page->property("renderProcessPid").toLongLong() : 0;
}

void ViewerView::setWebChannel(QWebChannel* channel)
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

void ViewerView::setUrlSchemeHandler(const QByteArray& scheme, QWebEngineUrlSchemeHandler* handler)
{
    if (!m_profile)
        return;
    const QWebEngineUrlSchemeHandler* installed = m_profile->urlSchemeHandler(scheme);
    if (installed && (handler || installed == m_schemeHandler))
        m_profile->removeUrlScheme(scheme);
    m_schemeHandler = handler;
    if (handler)
        m_profile->installUrlSchemeHandler(scheme, handler);
}

void ViewerView::setWebGLEnabled(bool on)
{
    if (QObject* settings = m_page ? m_page->property("settings").value<QObject*>() : nullptr)
        settings->setProperty("webGLEnabled", on);
}

void ViewerView::copySelection()
{
    if (m_page)
        QMetaObject::invokeMethod(m_page, "copySelection");
}

void ViewerView::selectAllText()
{
    if (m_page)
        QMetaObject::invokeMethod(m_page, "selectAllText");
}

void ViewerView::pageLinksDropped(const QVariant& urls)
{
    QList<QUrl> links;
    const QVariant plain = urls.canConvert<QJSValue>() ? urls.value<QJSValue>().toVariant() : urls;
    for (const QVariant& link : plain.toList())
        links << link.toUrl();
    if (!links.isEmpty())
        emit linksDropped(links);
}

void ViewerView::rendererEnded(int status, int exitCode)
{
    // Qt Quick's view (Qt 6.4) says "crashed" for a renderer ended by any
    // signal, where the widget view tells a kill (SIGKILL, SIGTERM, SIGINT,
    // as Chromium counts them) from a crash; the user is told which.
    if (status == QWebEnginePage::CrashedTerminationStatus &&
        (exitCode == SIGKILL || exitCode == SIGTERM || exitCode == SIGINT))
        status = QWebEnginePage::KilledTerminationStatus;
    emit rendererTerminated(status, exitCode);
}
