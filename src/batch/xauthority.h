#pragma once

#include <QByteArray>

namespace vask {

// One entry of an X authority file (the format xauth writes) granting
// MIT-MAGIC-COOKIE-1 with cookie for any host and any display number: the
// private display's number is known only once its server has started, and
// the file is the run's own, so the wildcard grants nothing to anyone else.
QByteArray xauthorityEntry(const QByteArray& cookie);

} // namespace vask
