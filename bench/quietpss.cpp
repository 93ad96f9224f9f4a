#include "quietpss.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace vaskbench {

namespace {

constexpr quint64 pageBytes = 4096;

struct Area
{
    quint64 start = 0, end = 0;
    quint64 inode = 0; // 0: not backed by a file
    QByteArray device;
    QByteArray path;
    bool resident = true;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The areas of /proc/PID/smaps (with rss: only those holding pages) or
// /proc/PID/maps.
std::vector<Area> areasOf(int pid, bool rss)
{
    std::vector<Area> out;
    const QByteArray text = readAll(u"/proc/%1/%2"_qs.arg(pid).arg(rss ? u"smaps"_qs : u"maps"_qs));
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (rss && line.startsWith("Rss:")) {
            if (!out.empty())
                out.back().resident = line.mid(4).trimmed().split(' ').first().toLongLong() > 0;
            continue;
        }
        const QList<QByteArray> f = line.simplified().split(' ');
        const qsizetype dash = f[0].indexOf('-');
        if (f.size() < 5 || dash < 0 || f[0].endsWith(':'))
            continue;
        Area a;
        a.start = f[0].left(dash).toULongLong(nullptr, 16);
        a.end = f[0].mid(dash + 1).toULongLong(nullptr, 16);
        a.device = f[3];
        a.inode = f[4].toULongLong();
        a.path = f.size() > 5 ? f[5] : QByteArray();
        out.push_back(a);
    }
    return out;
}

// The physical page of each resident page of the areas; empty where the
// kernel hides them (without CAP_SYS_ADMIN every frame number reads 0).
std::vector<quint64> framesOf(int pid, const std::vector<Area>& areas, bool* hidden)
{
    std::vector<quint64> out;
    const int fd = ::open(QByteArray("/proc/" + QByteArray::number(pid) + "/pagemap").constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    std::vector<quint64> entries;
    for (const Area& a : areas) {
        if (!a.resident)
            continue;
        entries.resize((a.end - a.start) / pageBytes);
        const ssize_t got = ::pread(fd, entries.data(), entries.size() * sizeof(quint64),
                                    off_t(a.start / pageBytes * sizeof(quint64)));
        for (ssize_t i = 0; i < got / ssize_t(sizeof(quint64)); ++i) {
            const quint64 e = entries[size_t(i)];
            if (!(e >> 63 & 1))
                continue;
            const quint64 frame = e & ((quint64(1) << 55) - 1);
            if (frame == 0)
                *hidden = true;
            else
                out.push_back(frame);
        }
    }
    ::close(fd);
    return out;
}

// The X server showing the program's windows (the one $DISPLAY names): it
// maps Mesa and LLVM as the program's GPU thread does, and shares the
// window's pixels with it, on a quiet machine too.
int displayServer()
{
    const QByteArray display = qgetenv("DISPLAY");
    QByteArray number = display.mid(display.indexOf(':'));
    number.truncate(number.indexOf('.') < 0 ? number.size() : number.indexOf('.'));
    if (number.size() < 2)
        return 0;
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QList<QByteArray> args = readAll(u"/proc/%1/cmdline"_qs.arg(pid)).split('\0');
        const QByteArray name = args.first().mid(args.first().lastIndexOf('/') + 1);
        if ((name == "Xvfb" || name == "Xorg" || name == "Xwayland") && args.contains(number))
            return pid;
    }
    return 0;
}

} // namespace

std::optional<QuietPss> quietPss(const QList<Member>& ours)
{
    std::set<int> mine;
    std::map<int, std::vector<quint64>> ourFrames;
    std::set<std::pair<QByteArray, quint64>> ourFiles;
    bool hidden = false;
    for (const Member& m : ours) {
        mine.insert(m.pid);
        const std::vector<Area> areas = areasOf(m.pid, true);
        for (const Area& a : areas) {
            if (a.inode != 0)
                ourFiles.insert({a.device, a.inode});
        }
        ourFrames[m.pid] = framesOf(m.pid, areas, &hidden);
        if (hidden)
            return std::nullopt;
    }
    // Each page counts once per process that maps it: the program's own
    // and its X server's. Every other process is left out, as on a quiet
    // machine: the share of the libraries other copies of vask, their tests
    // and the machine's own programs take is given back, so the figure is
    // an upper bound of the program's PSS alone.
    std::unordered_map<quint64, int> mappers;
    for (const auto& [pid, frames] : ourFrames) {
        for (quint64 frame : std::set<quint64>(frames.begin(), frames.end()))
            ++mappers[frame];
    }
    if (const int server = displayServer(); server != 0 && !mine.count(server)) {
        std::vector<Area> areas = areasOf(server, false);
        std::erase_if(areas, [&](const Area& a) { return !ourFiles.count({a.device, a.inode}); });
        bool serverHidden = false;
        const std::vector<quint64> frames = framesOf(server, areas, &serverHidden);
        for (quint64 frame : std::set<quint64>(frames.begin(), frames.end())) {
            if (const auto found = mappers.find(frame); found != mappers.end())
                ++found->second;
        }
    }
    QuietPss out;
    for (const Member& m : ours) {
        double bytes = 0;
        for (quint64 frame : ourFrames[m.pid])
            bytes += double(pageBytes) / mappers[frame];
        out.byType[m.type] += bytes / (1024.0 * 1024.0);
        out.mb += bytes / (1024.0 * 1024.0);
    }
    return out;
}

} // namespace vaskbench
