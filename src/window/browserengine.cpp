#include "browserengine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtWebEngineQuick>

#include <unistd.h>

void configureBrowserEngine()
{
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
    // Qt Quick's web view shares the engine's GL context; this also sets
    // Qt::AA_ShareOpenGLContexts, which the widget view needs too.
    QtWebEngineQuick::initialize();
}
