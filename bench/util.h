// Clock, waiting and failing: what every scenario of the bench needs.
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

namespace vaskbench {

// Wall clock in ms, comparable with the page's performance.timeOrigin + now().
double epochMs();

// Ends the run at once with the reason on stderr: a scenario that cannot go on
// has no figures worth writing.
[[noreturn]] void die(const QString& why);

// Lets the event loop run for `ms`.
void pause(int ms);

// Polls `done` every `stepMs` with the event loop running; false on timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 20);

void writeJson(const QString& path, const QJsonObject& object);

} // namespace vaskbench
