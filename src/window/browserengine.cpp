#include "browserengine.h"

#include "localfileguard.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtWebEngineQuick>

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

void setRasteriserThreads()
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", rasteriserThreads);
}

void configureBrowserEngine()
{
    setRasteriserThreads();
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
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // The engine hands Qt Quick its frames as OpenGL textures (Qt 6.4 takes
    // no other graphics API), on a graphics card and in software alike.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Qt Quick's web view shares the engine's GL context; this also sets
    // Qt::AA_ShareOpenGLContexts, which the widget view needs too.
    registerLocalFileScheme();
    QtWebEngineQuick::initialize();
}
