// Process sampling from /proc: the program is this process and every process
// whose parent chain leads to it (the engine's zygotes, renderers, utilities).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>

namespace vaskbench {

struct Member
{
    int pid;
    QString type; // host, renderer, zygote, utility, ... from --type=
};

struct ProcSample
{
    double cpuTicks = 0; // utime + stime
    double runNs = 0;    // sum of the threads' schedstat run time, finer grained
    QString type;
};

QList<Member> programProcesses();
std::map<int, ProcSample> sampleCpu();

// CPU of the whole program over `ms` of the event loop running, as % of one
// core, in all and by kind of process.
QJsonObject idleCpu(int ms);

// PSS, USS and RSS of the program from smaps_rollup, by kind of page and of
// process, with the count of other programs' engine processes; asAlone adds
// "quiet", the PSS as alone (quietpss.h: a few hundred ms more).
QJsonObject pss(bool asAlone = false);

} // namespace vaskbench
