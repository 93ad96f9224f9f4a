#include "batchrun.h"

#include "batchscript.h"
#include "pagerecovery.h"
#include "runerrors.h"
#include "structurefetcher.h"
#include "viewerfetch.h"
#include "viewerreplies.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlWebChannel>
#include <QUrl>
#include <QWebEnginePage>
#include <QWindow>

#include <cstdio>

namespace {

// What the page is told before its own scripts run (the host's answer to
// vaskhostsettings.js, see LocalFileGuard): it takes no command file, hides
// the status strip (no one sees it, and the viewer gets the whole view), and
// looks for relative names in the working folder first.
QString pageSetupScript(const QString& workFolder)
{
    const QJsonObject info{
        {QStringLiteral("workUrl"),
         localFileUrl(QUrl::fromLocalFile(workFolder + u'/')).toString(QUrl::FullyEncoded)},
    };
    return QStringLiteral("window.vaskBatch = %1;\n")
        .arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
}

// Starts the line once the page is up, or says why it cannot: the page
// without its interpreter, or without WebGL. The page tells the host what
// became of the line as it tells a host with a reply file, through its
// vaskReplies object.
QString startScript(const QString& line)
{
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{line}).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(function () {"
               "  if (!window.vaskState || !window.vaskRunLine) return 'the page vaskhost.htm did "
               "not come up (its scripts did not run)';"
               "  if (!vaskState().webgl) {"
               "    var note = document.querySelector('#viewer .nowebgl');"
               "    return note ? note.textContent : 'the page has no WebGL';"
               "  }"
               "  window.vaskRunLine(%1[0], '0');"
               "  return '';"
               "})()")
        .arg(quoted);
}

void print(std::FILE* to, const QStringList& lines)
{
    for (const QString& line : lines) {
        std::fputs(line.toLocal8Bit().constData(), to);
        std::fputc('\n', to);
    }
    std::fflush(to);
}

} // namespace

BatchRun::BatchRun(QString script, QSize viewerSize, QObject* parent)
    : QObject(parent)
    , m_script(std::move(script))
    , m_size(viewerSize)
    , m_report(*this)
    , m_view(m_report, nullptr)
    , m_files(QDir::currentPath())
    , m_fileGuard([this](const QString& path,
                         const QString& reason) { m_view.run(refusalScript(path, reason)); },
                  [] { return pageSetupScript(QDir::currentPath()); }, QString())
{
    // The page hands the host the files it makes (png, movie, save), what
    // became of the line (no reply file is written), and asks it to fetch
    // structures, as in the window.
    auto* channel = new QQmlWebChannel(this);
    channel->registerObject(QStringLiteral("vaskFiles"), &m_files);
    auto* replies = new ViewerReplies(QString(), this);
    connect(replies, &ViewerReplies::lineDone, this,
            [this](const QString&, bool ok, const QString& status, const QByteArray& reports) {
                lineDone(ok, status, reports);
            });
    channel->registerObject(QStringLiteral("vaskReplies"), replies);
    m_fetcher =
        new vask::StructureFetcher(vask::StructureCache(vask::StructureCache::defaultFolder()),
                                   vask::StructureFetcher::urlTemplateFromEnvironment(),
                                   vask::StructureFetcher::defaultSilenceMs, this);
    channel->registerObject(QStringLiteral("vaskFetch"), new ViewerFetch(*m_fetcher, this));
    m_view.setWebChannel(channel);
    m_view.setUrlSchemeHandler(localFileScheme(), &m_fileGuard);

    connect(&m_view, &ViewerView::loadFinished, this, &BatchRun::pageLoaded);
    connect(&m_view, &ViewerView::rendererTerminated, this, &BatchRun::rendererTerminated);
}

BatchRun::~BatchRun()
{
    // The guard is a member and goes before the view; the profile must not
    // ask it then.
    m_view.setUrlSchemeHandler(localFileScheme(), nullptr);
}

void BatchRun::start()
{
    QWindow* window = m_view.window();
    // The engine draws only for a window that is on the screen (mapped): a
    // hidden one gets no animation frames. This one is shown beyond the
    // screen's top left corner, where no screen of the display reaches, kept
    // from the window manager (which would move it into view or list it)
    // and from the keyboard and mouse.
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                     Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    window->resize(m_size);
    window->setPosition(-m_size.width() - 100, -m_size.height() - 100);
    window->show();
    const QString folder = QCoreApplication::applicationDirPath();
    m_fileGuard.setPageFolder(folder);
    m_view.load(localFileUrl(QUrl::fromLocalFile(folder + QStringLiteral("/vaskhost.htm"))));
}

void BatchRun::pageLoaded(bool ok)
{
    if (m_loaded || m_ended)
        return;
    m_loaded = true;
    if (!ok) {
        end(2, {QStringLiteral("error: the viewer cannot start: its page %1 did not load")
                    .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/vaskhost.htm")))});
        return;
    }
    m_view.run(startScript(m_script), [this](const QVariant& answer) {
        const QString why = answer.toString();
        if (!why.isEmpty())
            end(2, {QStringLiteral("error: the viewer cannot start: %1").arg(why)});
    });
}

void BatchRun::lineDone(bool ok, const QString& status, const QByteArray& reportsJson)
{
    if (m_ended)
        return;
    const QJsonObject outcome{
        {QStringLiteral("ok"), ok},
        {QStringLiteral("status"), status},
        {QStringLiteral("reports"), QJsonDocument::fromJson(reportsJson).array()}};
    const vask::BatchOutput output = vask::batchOutput(outcome);
    print(stdout, output.out);
    end(output.exitCode, output.err);
}

void BatchRun::rendererTerminated(int status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    end(2, {QStringLiteral("error: the viewer stopped: %1").arg(rendererEnd(status, exitCode))});
}

void BatchRun::end(int exitCode, const QStringList& errors)
{
    if (m_ended)
        return;
    m_ended = true;
    print(vask::runErrors(), errors);
    // Queued: the view may be inside its own signal.
    QMetaObject::invokeMethod(
        this, [this, exitCode] { emit finished(exitCode); }, Qt::QueuedConnection);
}
