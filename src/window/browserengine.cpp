#include "browserengine.h"

#include <QByteArray>
#include <QCoreApplication>

#include <unistd.h>

void configureBrowserEngine()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Software GL (Mesa llvmpipe, Xvfb) is on Chromium's block list, and the
    // viewer needs WebGL.
    flags += " --ignore-gpu-blocklist";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // Chromium refuses to start as root with its sandbox on; everyone else
    // keeps it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
