#include "webbrowser.h"

#include "errorreport.h"

#include <QAction>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolTip>
#include <QWindow>

WebBrowser::WebBrowser(const QString& commandFilePath, ErrorReport& report, QWidget* parent)
    : QWidget(parent)
    , m_report(report)
    , m_commandFilePath(QFileInfo(commandFilePath).absoluteFilePath())
    , m_viewer(report, this)
    , m_fileGuard(
          [this](const QString& path, const QString& reason) {
              runJavaScript(refusalScript(path, reason));
          },
          [this] { return m_commandFileWatch.settingsScript() + m_recovery.settingsScript(); },
          m_commandFilePath)
    , m_recovery(m_viewer)
    , m_commandFileWatch(m_viewer, m_commandFilePath)
{
    // This widget stands in the Tab order in the view's place (the view's own
    // window never takes the focus).
    setFocusPolicy(Qt::StrongFocus);
    m_viewer.window()->installEventFilter(this);

    m_stoppedNote = new QLabel(this);
    m_stoppedNote->setObjectName(QStringLiteral("viewerStopped"));
    m_stoppedNote->setWordWrap(true);
    m_stoppedNote->setAlignment(Qt::AlignCenter);
    m_stoppedNote->setMargin(16);
    m_stoppedNote->setAutoFillBackground(true);
    m_stoppedNote->setStyleSheet(QStringLiteral("background: #000; color: #ddd;"));
    m_stoppedNote->hide();

    m_viewer.setUrlSchemeHandler(localFileScheme(), &m_fileGuard);
    connect(&m_viewer, &ViewerView::loadStarted, this, &WebBrowser::loadStarted);
    connect(&m_viewer, &ViewerView::loadFinished, this, &WebBrowser::loadFinished);
    connect(&m_viewer, &ViewerView::rendererTerminated, this, &WebBrowser::rendererTerminated);
    connect(&m_viewer, &ViewerView::linksDropped, this, [this](const QList<QUrl>& links) {
        emit filesDropped(links, m_dropModifiers.testFlag(Qt::ControlModifier));
    });
    connect(&m_viewer, &ViewerView::menuAsked, this, &WebBrowser::showMenu);
    connect(&m_viewer, &ViewerView::tooltipAsked, this, &WebBrowser::showTooltip);
    connect(&m_recovery, &PageRecovery::stopped, this, &WebBrowser::showStopped);
}

WebBrowser::~WebBrowser()
{
    // The guard is a member and goes before the view; the profile must not
    // ask it then.
    m_viewer.setUrlSchemeHandler(localFileScheme(), nullptr);
}

void WebBrowser::Navigate(const QString& path)
{
    load(QUrl::fromLocalFile(path));
}

void WebBrowser::ExecWB(int command, int option, const QVariant*, QVariant*)
{
    if (command == OLECMDID_REFRESH && option == OLECMDEXECOPT_DONTPROMPTUSER) {
        if (m_recovery.restartsStopped()) {
            m_stoppedNote->hide();
            m_viewer.container()->show();
        }
        m_recovery.refresh();
        return;
    }
    m_report.show(QStringLiteral("The browser cannot carry out command %1 with option %2.")
                      .arg(command)
                      .arg(option));
}

void WebBrowser::runJavaScript(const QString& script,
                               const std::function<void(const QVariant&)>& done)
{
    m_viewer.run(script, done);
}

void WebBrowser::setRequestGuardEnabled(bool on)
{
    m_fileGuard.setGuarded(on);
}

void WebBrowser::load(const QUrl& url)
{
    if (url.isLocalFile())
        m_fileGuard.setPageFolder(QFileInfo(url.toLocalFile()).absolutePath());
    m_viewer.load(localFileUrl(url));
}

QUrl WebBrowser::url() const
{
    return fileUrlOf(m_viewer.url());
}

QUrl WebBrowser::requestedUrl() const
{
    return fileUrlOf(m_viewer.requestedUrl());
}

void WebBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_viewer.container()->setGeometry(rect());
    m_stoppedNote->setGeometry(rect());
}

bool WebBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the viewer puts the keyboard there, as in any other control.
    if (watched == m_viewer.window() && event->type() == QEvent::MouseButtonPress && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    // Qt Quick's drop area does not say which keys were held; the drop as the
    // window got it does, just before the area hears of it.
    if (watched == m_viewer.window() && event->type() == QEvent::Drop)
        m_dropModifiers = static_cast<QDropEvent*>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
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
    connect(copy, &QAction::triggered, this, [this] { m_viewer.copySelection(); });
    QAction* selectAll = menu->addAction(QStringLiteral("Select All"));
    connect(selectAll, &QAction::triggered, this, [this] { m_viewer.selectAllText(); });
    menu->popup(mapToGlobal(QPoint(qRound(x), qRound(y))));
}

void WebBrowser::showTooltip(double x, double y, const QString& text)
{
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(mapToGlobal(QPoint(qRound(x), qRound(y))), text, this);
}

void WebBrowser::showStopped(const QString& text)
{
    // Said by the window itself, in place of the dead page: a message page
    // would need a renderer again. Nothing is drawn over the view's own
    // window, so it is put away meanwhile.
    m_stoppedNote->setText(text);
    m_stoppedNote->setGeometry(rect());
    m_viewer.container()->hide();
    m_stoppedNote->show();
    m_stoppedNote->raise();
}
