#include "sampling.h"

#include "quietpss.h"
#include "util.h"

#include <QDir>
#include <QFile>

#include <set>

#include <unistd.h>

namespace vaskbench {

namespace {

QByteArray readProc(const QString& path)
{
    QFile file(path);
    // /proc files report size 0, so read until the end rather than by size.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields after the command name, which may itself hold spaces and ')'.
QList<QByteArray> statFields(int pid)
{
    const QByteArray stat = readProc(u"/proc/%1/stat"_qs.arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

QString commandType(int pid)
{
    const QList<QByteArray> args = readProc(u"/proc/%1/cmdline"_qs.arg(pid)).split('\0');
    for (const QByteArray& arg : args)
        if (arg.startsWith("--type="))
            return QString::fromLatin1(arg.mid(7));
    return args.isEmpty() ? u"other"_qs : QString::fromLocal8Bit(args.first()).section(u'/', -1);
}

} // namespace

// This process and every process whose parent chain leads to it, each with
// its role. Renderers are forked by a zygote and keep its command line, so a
// zygote's child is named for what it is.
QList<Member> programProcesses()
{
    std::map<int, std::vector<int>> children;
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const auto fields = statFields(pid);
        if (fields.size() > 2)
            children[fields[1].toInt()].push_back(pid);
    }
    QList<Member> tree{{int(getpid()), u"host"_qs}};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const Member parent = tree[i];
        for (int child : children[parent.pid]) {
            QString type = commandType(child);
            if (type == u"zygote" && (parent.type == u"zygote" || parent.type == u"renderer"))
                type = u"renderer"_qs;
            tree.append({child, type});
        }
    }
    return tree;
}

std::map<int, ProcSample> sampleCpu()
{
    std::map<int, ProcSample> out;
    for (const auto& [pid, type] : programProcesses()) {
        const auto fields = statFields(pid);
        if (fields.size() < 15)
            continue;
        ProcSample s;
        // utime and stime are the 14th and 15th stat fields, the 12th and
        // 13th after the name.
        s.cpuTicks = fields[11].toDouble() + fields[12].toDouble();
        for (const QString& task : QDir(u"/proc/%1/task"_qs.arg(pid)).entryList(QDir::Dirs)) {
            if (task.startsWith(u'.'))
                continue;
            s.runNs += readProc(u"/proc/%1/task/%2/schedstat"_qs.arg(pid).arg(task))
                           .split(' ')[0]
                           .toDouble();
        }
        s.type = type;
        out[pid] = s;
    }
    return out;
}

QJsonObject idleCpu(int ms)
{
    const auto before = sampleCpu();
    const double t0 = epochMs();
    pause(ms);
    const double elapsedMs = epochMs() - t0;
    const auto after = sampleCpu();
    const double tick = double(sysconf(_SC_CLK_TCK));
    double ticks = 0, runNs = 0;
    std::map<QString, double> byType;
    for (const auto& [pid, s] : after) {
        const auto was = before.find(pid);
        const double dTicks = s.cpuTicks - (was == before.end() ? 0 : was->second.cpuTicks);
        ticks += dTicks;
        runNs += s.runNs - (was == before.end() ? 0 : was->second.runNs);
        byType[s.type] += dTicks;
    }
    QJsonObject types;
    for (const auto& [type, t] : byType)
        types[type] = 100.0 * (t / tick) * 1000.0 / elapsedMs;
    return {{u"percentOfCore"_qs, 100.0 * (ticks / tick) * 1000.0 / elapsedMs},
            {u"percentOfCoreSchedstat"_qs, 100.0 * runNs / 1e6 / elapsedMs},
            {u"ms"_qs, elapsedMs},
            {u"processes"_qs, int(after.size())},
            {u"byType"_qs, types}};
}

// PSS is what the brief of a memory goal means, but it moves when other
// programs map the same libraries; USS (private pages) and RSS do not, so
// they are kept beside it to tell a real change from a neighbour's.
// Processes outside the program that map the engine library: each one takes
// a share of its pages, and the program's PSS drops by that share.
static int otherEngineMappers(const QList<Member>& ours)
{
    std::set<int> mine;
    for (const auto& m : ours)
        mine.insert(m.pid);
    int others = 0;
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (numeric && !mine.count(pid) &&
            readProc(u"/proc/%1/maps"_qs.arg(pid)).contains("libQt6WebEngineCore"))
            ++others;
    }
    return others;
}

QJsonObject pss(bool asAlone)
{
    double total = 0, uss = 0, rss = 0, anon = 0, fileBacked = 0, shmem = 0;
    std::map<QString, double> byType;
    int processes = 0;
    const QList<Member> members = programProcesses();
    for (const auto& [pid, type] : members) {
        const QByteArray rollup = readProc(u"/proc/%1/smaps_rollup"_qs.arg(pid));
        bool counted = false;
        for (const QByteArray& line : rollup.split('\n')) {
            const auto kb = [&](int at) {
                return line.mid(at).trimmed().split(' ').first().toDouble();
            };
            if (line.startsWith("Pss:")) {
                total += kb(4);
                byType[type] += kb(4);
                counted = true;
            } else if (line.startsWith("Pss_Anon:")) {
                anon += kb(9);
            } else if (line.startsWith("Pss_File:")) {
                fileBacked += kb(9);
            } else if (line.startsWith("Pss_Shmem:")) {
                shmem += kb(10);
            } else if (line.startsWith("Rss:")) {
                rss += kb(4);
            } else if (line.startsWith("Private_Clean:")) {
                uss += kb(14);
            } else if (line.startsWith("Private_Dirty:")) {
                uss += kb(14);
            }
        }
        processes += counted;
    }
    QJsonObject types;
    for (const auto& [type, kb] : byType)
        types[type] = kb / 1024.0;
    // Beside it, what it would be with no other program about (quietpss.h).
    QJsonValue quiet;
    if (const auto q = asAlone ? quietPss(members) : std::nullopt) {
        QJsonObject quietTypes;
        for (const auto& [type, mb] : q->byType)
            quietTypes[type] = mb;
        quiet = QJsonObject{{u"mb"_qs, q->mb}, {u"byType"_qs, quietTypes}};
    }
    return {{u"mb"_qs, total / 1024.0},
            {u"quiet"_qs, quiet},
            {u"ussMb"_qs, uss / 1024.0},
            {u"rssMb"_qs, rss / 1024.0},
            {u"anonMb"_qs, anon / 1024.0},
            {u"fileMb"_qs, fileBacked / 1024.0},
            {u"shmemMb"_qs, shmem / 1024.0},
            {u"processes"_qs, processes},
            {u"byType"_qs, types},
            {u"otherEngineProcesses"_qs, otherEngineMappers(members)}};
}

} // namespace vaskbench
