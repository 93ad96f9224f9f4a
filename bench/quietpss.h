// PSS as the program would have it on a machine with nothing else running,
// taken on a machine shared with other programs (other copies of vask,
// their tests and engines), whose share of the libraries would make the
// plain PSS read low.
#pragma once

#include "sampling.h"

#include <QString>

#include <map>
#include <optional>

namespace vaskbench {

struct QuietPss
{
    double mb = 0;
    std::map<QString, double> byType; // host, renderer, ...
};

// Each resident page of the program's processes counts 1/n, n the processes
// that map it among the program's own and its X server (see quietpss.cpp).
// Reads /proc/PID/pagemap; nullopt where the kernel hides physical pages
// (it shows them only to a process with CAP_SYS_ADMIN).
std::optional<QuietPss> quietPss(const QList<Member>& ours);

} // namespace vaskbench
