#include "browserengine.h"

#include "localfileguard.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>
#include <QtWebEngineQuick>

#include <algorithm>
#include <clocale>
#include <langinfo.h>
#include <unistd.h>

// Where WebGL is drawn in software, Mesa's llvmpipe rasterises on a thread
// per core by default; for the viewer's small frames those threads cost more
// to wake and join than they save (spinning caffeine took 95 % of a core with
// 15 of them, 54 % with none), and they hold each frame's binned triangles:
// with a million atoms shown the program's PSS was 200-400 MB higher with
// one or more threads than with none. Pinned to two cores, as on a CI
// machine, none spun caffeine for the least CPU and a 100,000-atom protein in
// cartoon at 28 frames a second (25 with one thread, 22 with two); what
// threads buy is the million atoms on screen 1-2 s sooner and quality
// smooth's frame rate (see docs/performance.md, rasteriser threads). A user
// who wants that sets the variable; only llvmpipe reads it, so on a
// graphics card it changes nothing.
constexpr const char* rasteriserThreads = "0";

// A run without a window is another matter: nothing spins, every frame it
// draws is a picture or a movie frame at up to three times its size each
// way, and the process ends with the script, so what threads hold goes with
// it. There a thread per core drew the README's pocket picture at 2000 ×
// 1500 in a fraction of the time one thread took (docs/performance.md,
// scripts without a window).
QByteArray rasteriserThreadsFor(EngineRole role)
{
    if (role == EngineRole::Batch)
        return QByteArray::number(std::max(1, QThread::idealThreadCount()));
    return rasteriserThreads;
}

void setRasteriserThreads(EngineRole role)
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", rasteriserThreadsFor(role));
}

// Qt 6.8 switches a process whose character encoding is not UTF-8 (a bare
// C locale, as a fresh Debian 13 or a service gives) to C.UTF-8 and says so
// on standard error. The engine's own processes are Qt programs too and each
// said it again, in a window's terminal and in a script run's error output,
// which other programs read. They are started in C.UTF-8's encoding from the
// first, as Qt would put them; only the encoding changes.
void useUtf8Encoding()
{
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0)
        return;
    qputenv(qEnvironmentVariableIsSet("LC_ALL") ? "LC_ALL" : "LC_CTYPE", "C.UTF-8");
    std::setlocale(LC_CTYPE, "");
}

bool showsEngineNote(QtMsgType type)
{
    static const bool everything = qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    return everything || type == QtCriticalMsg || type == QtFatalMsg;
}

void configureBrowserEngine(EngineRole role)
{
    setRasteriserThreads(role);
    // glibc's mmap threshold is left to rise as it does: fixed at 128 KB or
    // 1 MB it saved 3-6 MB with caffeine shown, but Mesa's software GL then
    // took its per-frame buffers from fresh pages every frame, and the
    // 60-copy capsid spun at 5-7 frames a second instead of 15.
    useUtf8Encoding();
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Software GL (Mesa llvmpipe, Xvfb) is on Chromium's block list, and the
    // viewer needs WebGL.
    flags += " --ignore-gpu-blocklist";
    // Chromium refuses to start as root with its sandbox on; everyone else
    // keeps it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The zygote exists to start sandboxed renderers; without the sandbox it
    // only holds a copy of the engine's pages (9 MB of PSS with caffeine
    // shown). The renderer stays a process of its own either way.
    const bool sandboxOff =
        qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || flags.contains("--no-sandbox");
    if (sandboxOff && !flags.contains("--no-zygote"))
        flags += " --no-zygote";
    // The page's own text and boxes (the strip) are a few thousand pixels;
    // drawn by the GPU thread they kept Skia's glyph atlas and tile
    // textures in Mesa's heap for good, 2 MB of the window's PSS with
    // caffeine shown. Drawn by the renderer instead, they cost nothing that
    // shows: the molecule is WebGL, on the GPU either way.
    if (role == EngineRole::Window && !flags.contains("gpu-rasterization"))
        flags += " --disable-gpu-rasterization";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // The engine hands Qt Quick its frames as OpenGL textures (Qt 6.4 takes
    // no other graphics API), on a graphics card and in software alike.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Qt Quick's web view shares the engine's GL context; this also sets
    // Qt::AA_ShareOpenGLContexts, which the widget view needs too.
    registerLocalFileScheme();
    QtWebEngineQuick::initialize();
}
