/*
 * Gives the scenarios one wall clock, one way to fail and waits that keep Qt's event loop turning,
 * so the window and page go on working while the bench stands still.
 */
#include "util.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vaskbench {

double epochMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void die(const QString& why)
{
    std::fprintf(stderr, "vaskbench: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(1);
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested before the clock, so one that already holds returns at once, even with a
// timeout of 0.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int stepMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        pause(stepMs);
    }
    return true;
}

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0)
        die(u"cannot write "_qs + path);
}

} // namespace vaskbench
