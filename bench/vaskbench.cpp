// The real window and page under measurement. Each scenario runs in a fresh
// process so that memory and CPU figures belong to that scenario alone.
//
//   vaskbench pickup  --out F [--poll]     pick-up latency and idle CPU
//   vaskbench memory  --out F [--loads] [--http-cache memory|none]
//   vaskbench robust  --out F
//   vaskbench startup --out F [--runs N]   (spawns itself N times)
//
// Run it in a scratch folder: the window writes vaskcmd.js and the bench its
// generated molecules there.
#include "browserengine.h"
#include "callline.h"
#include "errorreport.h"
#include "form1.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include <unistd.h>

namespace {

// The wall clock rather than a steady one, because readings are compared between the parent and
// child processes and with the page's performance.timeOrigin + performance.now(). A clock
// adjustment during a run would shift the figures.
double epochMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "vaskbench: %s\n", qPrintable(why));
    // _Exit does not flush C streams, so the reason is pushed out first. Destructors are skipped
    // as well, so a die deep inside a nested event loop leaves at once.
    std::fflush(stderr);
    std::_Exit(1);
}

// Collects what the window reports instead of showing it: messages are kept in order and reach the
// result under "errors", so none of them can hold up a run by waiting for an answer.
class RecordingReport : public ErrorReport
{
public:
    void show(const QString& message) override { messages << message; }
    QStringList messages;
};

// A nested event loop, so timers, page answers and file signals are delivered during the wait.
// Code that calls this must expect its own slots to run before it returns. The precise timer keeps
// short waits near the asked milliseconds; Qt's default coarse timer may be off by 5 %.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests first and sleeps afterwards, so a condition that already holds costs no wait. The timeout
// is looked at between tests and does not cut one short: with a timeout of 5000 the false comes at
// the first failed test past 5000 ms.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 20)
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

// NaN marks a figure without data; Qt writes it to JSON as null, which cannot be mistaken for a
// time of 0 ms.
struct Stats
{
    double median = NAN, p95 = NAN, max = NAN, min = NAN, mean = NAN;
    int count = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    s.count = int(v.size());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        // Nearest rank, so p95 is a value that was really seen.
        const size_t rank = size_t(std::ceil(q * double(v.size())));
        // Rank counts from 1 and the index from 0. For 250 values ceil(237.5) = 238 gives index
        // 237; the min and the test for rank 0 keep the index inside the vector.
        return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
    };
    // An even count has two middle values and takes their mean: 1, 2, 10, 20 gives (2 + 10) / 2 =
    // 6.
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p95 = at(0.95);
    s.max = v.back();
    s.min = v.front();
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    return s;
}

QJsonObject toJson(const Stats& s)
{
    return {{u"median"_qs, s.median}, {u"p95"_qs, s.p95},   {u"max"_qs, s.max},
            {u"min"_qs, s.min},       {u"mean"_qs, s.mean}, {u"count"_qs, s.count}};
}

// ---- /proc: the program is this process and everything it started --------

struct ProcSample
{
    double cpuTicks = 0; // utime + stime
    double runNs = 0;    // sum of the threads' schedstat run time, finer grained
    QString type;
};

// An empty result covers a file that cannot be opened, which is normal here, as a process may end
// between the listing of /proc and the read. Callers then find too few fields or no matching line
// and leave that process out.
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
    // Skips the bracket and the space after it, so index 0 is the process state and index 1 the
    // parent's pid.
    return stat.mid(close + 2).split(' ');
}

struct Member
{
    int pid;
    QString type;
};

QString commandType(int pid)
{
    // The kernel separates arguments with NUL bytes. The engine's child processes carry
    // --type=..., a prefix of 7 characters; a process without it is named by the last path part of
    // its first argument.
    const QList<QByteArray> args = readProc(u"/proc/%1/cmdline"_qs.arg(pid)).split('\0');
    for (const QByteArray& arg : args)
        if (arg.startsWith("--type="))
            return QString::fromLatin1(arg.mid(7));
    return args.isEmpty() ? u"other"_qs : QString::fromLocal8Bit(args.first()).section(u'/', -1);
}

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
    // The list is its own work queue: children are appended while the index moves on, so the walk
    // reaches grandchildren and ends when no new ones come.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        // A copy and not a reference, because append may move the list's storage.
        const Member parent = tree[i];
        for (int child : children[parent.pid]) {
            QString type = commandType(child);
            // The zygote started by the host keeps its name, since its parent is the host; a
            // process with the same command line below it is called renderer, and so is one below
            // a renderer.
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
        // Read thread by thread, the first number being run time in nanoseconds. A thread that has
        // gone gives one empty field, which counts as 0.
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

// CPU of the whole program over `ms` of doing nothing, as % of one core.
QJsonObject idleCpu(int ms, QWebEnginePage* page)
{
    const auto before = sampleCpu();
    const double t0 = epochMs();
    pause(ms);
    // The real length of the pause, which may exceed ms; the percentages divide by it.
    const double elapsedMs = epochMs() - t0;
    const auto after = sampleCpu();
    const double tick = double(sysconf(_SC_CLK_TCK));
    double ticks = 0, runNs = 0;
    std::map<QString, double> byType;
    // A process that started in between has no earlier sample and counts from 0; one that ended in
    // between is not in the second sample and adds nothing.
    for (const auto& [pid, s] : after) {
        const auto was = before.find(pid);
        const double dTicks = s.cpuTicks - (was == before.end() ? 0 : was->second.cpuTicks);
        ticks += dTicks;
        runNs += s.runNs - (was == before.end() ? 0 : was->second.runNs);
        byType[s.type] += dTicks;
    }
    QJsonObject types;
    // Ticks over ticks per second gives seconds. With 100 ticks per second, 50 ticks over 10000 ms
    // is 0.5 s, or 100 * 0.5 * 1000 / 10000 = 5 %. Several busy processes can add up to more than
    // 100.
    for (const auto& [type, t] : byType)
        types[type] = 100.0 * (t / tick) * 1000.0 / elapsedMs;
    Q_UNUSED(page);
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
int otherEngineMappers(const QList<Member>& ours)
{
    std::set<int> mine;
    for (const auto& m : ours)
        mine.insert(m.pid);
    int others = 0;
    // A maps file that may not be read, such as one of another user's process, comes back empty
    // and is not counted, so the number is a lower bound.
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (numeric && !mine.count(pid) &&
            readProc(u"/proc/%1/maps"_qs.arg(pid)).contains("libQt6WebEngineCore"))
            ++others;
    }
    return others;
}

QJsonObject pss()
{
    double total = 0, uss = 0, rss = 0, anon = 0, fileBacked = 0, shmem = 0;
    std::map<QString, double> byType;
    int processes = 0;
    const QList<Member> members = programProcesses();
    for (const auto& [pid, type] : members) {
        const QByteArray rollup = readProc(u"/proc/%1/smaps_rollup"_qs.arg(pid));
        bool counted = false;
        for (const QByteArray& line : rollup.split('\n')) {
            // Cuts the label off and takes the number before the unit; at is the label's length
            // with its colon. "Pss:   1234 kB" with at 4 gives 1234.
            const auto kb = [&](int at) {
                return line.mid(at).trimmed().split(' ').first().toDouble();
            };
            // The colon keeps this test from also taking the Pss_Anon:, Pss_File: and Pss_Shmem:
            // lines, which are parts of the same total.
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
        // Adds 1 just for a process whose Pss line was read, so the count tells how many processes
        // the totals rest on.
        processes += counted;
    }
    QJsonObject types;
    for (const auto& [type, kb] : byType)
        types[type] = kb / 1024.0;
    return {{u"mb"_qs, total / 1024.0},
            {u"ussMb"_qs, uss / 1024.0},
            {u"rssMb"_qs, rss / 1024.0},
            {u"anonMb"_qs, anon / 1024.0},
            {u"fileMb"_qs, fileBacked / 1024.0},
            {u"shmemMb"_qs, shmem / 1024.0},
            {u"processes"_qs, processes},
            {u"byType"_qs, types},
            {u"otherEngineProcesses"_qs, otherEngineMappers(members)}};
}

// ---- generated molecules ---------------------------------------------------

// Decane-like zig-zag chains with their hydrogens, packed on a grid, so the
// viewer finds real bonds to draw and nothing overlaps.
QString writeChains(int atoms, const QString& fileName)
{
    // Seeded with the atom count, so the same size gives the same jitter and repeated runs of the
    // bench load the same molecule.
    std::mt19937 random(atoms);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    // The XYZ layout: the count, a title line, then an element and three coordinates per line. The
    // count is written before the atoms exist, so the loops below must end on exactly that number.
    QByteArray text = QByteArray::number(atoms) + "\ngenerated chains for the vask bench\n";
    const int carbonsPerChain = 10;
    // A full chain has 32 atoms: 10 carbons, 20 hydrogens on them and 2 at the ends. For 1000
    // atoms cbrt(31.25) is about 3.15, rounded up to 4, plus 1 gives a side of 5 chains.
    const int side = int(std::ceil(std::cbrt(double(atoms) / 32.0))) + 1;
    int written = 0;
    for (int chain = 0; written < atoms; ++chain) {
        const double ox = (chain % side) * 4.5;
        const double oy = ((chain / side) % side) * 4.5;
        const double oz = (chain / (side * side)) * 14.0;
        for (int c = 0; c < carbonsPerChain && written < atoms; ++c) {
            // Neighbouring carbons lie 1.26 apart in x and 0.89 in y, which makes about 1.54
            // before the jitter, the length of a carbon-carbon single bond in ångströms.
            const double x = ox + c * 1.26, y = oy + (c % 2 ? 0.89 : 0.0), z = oz;
            const auto atom = [&](const char* element, double ax, double ay, double az) {
                // The total can be reached in the middle of a carbon's hydrogens; the test here
                // keeps the last chain from running past it. With 1000 atoms, 31 chains take 992
                // and the last gets 8.
                if (written >= atoms)
                    return;
                text += QByteArray(element) + ' ' +
                        QByteArray::number(ax + jitter(random), 'f', 4) + ' ' +
                        QByteArray::number(ay + jitter(random), 'f', 4) + ' ' +
                        QByteArray::number(az + jitter(random), 'f', 4) + '\n';
                ++written;
            };
            atom("C", x, y, z);
            // The hydrogens point away from the zig-zag, up on the raised odd carbons and down on
            // the others, at about 1.09 from their carbon.
            const double dy = c % 2 ? 0.63 : -0.63;
            atom("H", x, y + dy, z + 0.89);
            atom("H", x, y + dy, z - 0.89);
            if (c == 0)
                atom("H", x - 1.05, y - 0.3, z);
            if (c == carbonsPerChain - 1)
                atom("H", x + 1.05, y + 0.3 * (c % 2 ? 1 : -1), z);
        }
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        die(u"cannot write "_qs + fileName);
    return QFileInfo(file).absoluteFilePath();
}

// ---- the window and its page ------------------------------------------------

// Wraps the page's docmd to keep what each run got and when its work was on
// screen. It sits outside the page: the page's own trace is left as it is.
const char* const recorderScript = R"JS(
(function () {
  if (window.benchRuns) return true;
  window.benchRuns = [];
  function fnv(s) {
    var h = 0x811c9dc5;
    for (var i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 0x01000193) >>> 0; }
    return h >>> 0;
  }
  var real = window.docmd;
  window.docmd = function (script, tag) {
    var start = performance.timeOrigin + performance.now();
    var run = real(script, tag);
    var rec = { tag: tag, start: start, length: script.length, hash: fnv(script),
                head: script.slice(0, 40), done: null, frame: null };
    window.benchRuns.push(rec);
    Promise.resolve(run).then(function () {
      rec.done = performance.timeOrigin + performance.now();
      // The second frame callback comes once the frame after the work has
      // been produced, so the new picture has been drawn.
      requestAnimationFrame(function () { requestAnimationFrame(function () {
        rec.frame = performance.timeOrigin + performance.now();
      }); });
    });
    return run;
  };
  return true;
})()
)JS";

// Must give the same number as fnv in the recorder script, or no run would match: same start
// value, same multiplier, one step per UTF-16 unit. Unsigned overflow wraps at 32 bits here, as
// Math.imul with >>> 0 does in the page. The result stays below 2^32, so it passes through a JSON
// double unchanged.
quint32 fnv(const QString& s)
{
    quint32 h = 0x811c9dc5u;
    for (const QChar c : s) {
        h ^= c.unicode();
        h *= 0x01000193u;
    }
    return h;
}

class Bench
{
public:
    // The constructor returns once the page has run its first command and the recorder is in
    // place, so the other methods can rely on both. A page that does not get there within 30 s
    // ends the process.
    explicit Bench(bool poll)
    {
        m_form = std::make_unique<Form1>(&m_report);
        m_form->show();
        if (poll) {
            // The poller needs nothing from the host, so the same page is
            // loaded with the bench-only query that makes it poll.
            QUrl url =
                QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + u"/vaskhost.htm"_qs);
            url.setQuery(u"poll=40"_qs);
            m_form->WebBrowser2->load(url);
        }
        // The query string is part of the ready test because in poll mode the page first loaded
        // without it could answer as ready before the second load replaces it.
        const QString search = poll ? u"?poll=40"_qs : QString();
        if (!waitFor(
                [&] {
                    return evaluate(u"!!(window.vaskState && vaskState().lastTag !== null && "
                                    "window.vaskTrace.length > 0 && location.search === %1)"_qs.arg(
                                        jsString(search)))
                        .toBool();
                },
                30000))
            die(u"the page never ran its first line"_qs);
        // Installed after the first run, as it wraps the docmd that the page has defined by then;
        // that first run is therefore not among the records.
        if (!evaluate(QString::fromUtf8(recorderScript)).toBool())
            die(u"could not install the run recorder"_qs);
    }

    Form1& form() { return *m_form; }
    QStringList errors() const { return m_report.messages; }

    // Encodes through a one-element JSON array and cuts off its brackets, which leaves a quoted
    // JavaScript string with quotes, backslashes and line ends escaped: a"b becomes "a\"b".
    static QString jsString(const QString& s)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }

    // Turns the asynchronous answer into a return value by running the event loop until it comes.
    // The optional tells an answer of null from no answer yet, and after the timeout the process
    // ends, so callers need no error path.
    QVariant evaluate(const QString& js, int timeoutMs = 30000)
    {
        auto answer = std::make_shared<std::optional<QVariant>>();
        m_form->WebBrowser2->page()->runJavaScript(js,
                                                   [answer](const QVariant& v) { *answer = v; });
        if (!waitFor([&] { return answer->has_value(); }, timeoutMs, 1))
            die(u"no answer from the page to "_qs + js.left(80));
        return **answer;
    }

    QJsonValue evaluateJson(const QString& expression)
    {
        // Objects come over as JSON text. The text is wrapped in brackets so that a bare number,
        // string or null also forms a valid document; undefined gives empty text, an empty array
        // and an undefined value.
        const QString text = evaluate(u"JSON.stringify(%1)"_qs.arg(expression)).toString();
        const QJsonDocument doc = QJsonDocument::fromJson(u"[%1]"_qs.arg(text).toUtf8());
        return doc.array().at(0);
    }

    QJsonObject state() { return evaluateJson(u"vaskState()"_qs).toObject(); }

    // Sends through the window's own call and returns the tag it used, read
    // back from the output box where the window shows the line.
    QString send(const QString& script, double* sentAt = nullptr)
    {
        m_form->vaskScript(script);
        // Read before the output box is, so that reading the box does not shift the send time.
        if (sentAt)
            *sentAt = epochMs();
        const QString line = m_form->Text2->toPlainText();
        // The tag is the last argument of the shown line. The script may hold commas of its own,
        // hence the last one; a line ending in ,17) gives 17 once the final character is cut.
        const qsizetype comma = line.lastIndexOf(u',');
        return line.mid(comma + 1).chopped(1);
    }

    QJsonArray takeRuns()
    {
        // splice empties the array and returns its contents in one step, so no run can slip in
        // between reading and clearing. The reply is a copy: a frame time still null then is not
        // filled in later. Callers also use it just to start from an empty record.
        const QJsonArray runs =
            evaluateJson(u"window.benchRuns.splice(0, window.benchRuns.length)"_qs).toArray();
        return runs;
    }

    // Page clock minus host clock, from the round trip with the least delay.
    QJsonObject clockCheck()
    {
        // The page's reading is assumed to lie midway: h0 = 1000, h1 = 1004 and p = 1003 give 1003
        // - 1002 = 1 ms. The offset can be wrong by at most half the round trip, which is why the
        // shortest of 20 is kept.
        double bestRtt = 1e9, offset = 0;
        std::vector<double> hops;
        for (int i = 0; i < 20; ++i) {
            const double h0 = epochMs();
            const double p = evaluate(u"performance.timeOrigin + performance.now()"_qs).toDouble();
            const double h1 = epochMs();
            if (h1 - h0 < bestRtt) {
                bestRtt = h1 - h0;
                offset = p - (h0 + h1) / 2;
            }
            hops.push_back(p - h0);
            pause(15);
        }
        // How long the page's own way of reading the command file takes,
        // alone: one part of every pick-up.
        evaluate(QString::fromUtf8(R"JS(
(function () {
  window.benchXhr = null;
  var url = window.vaskCommandFile ? window.vaskCommandFile.url : new URL("vaskcmd.js", location.href).href;
  var times = [];
  function one() {
    var t = performance.now();
    var x = new XMLHttpRequest();
    x.open("GET", url);
    x.onloadend = function () {
      times.push(performance.now() - t);
      if (times.length < 20) setTimeout(one, 10); else window.benchXhr = times;
    };
    x.send();
  }
  one();
  return true;
})()
)JS"));
        // The script returns at once and reads the file 20 times by itself; benchXhr stays null
        // until the last read has ended.
        if (!waitFor([&] { return evaluate(u"window.benchXhr !== null"_qs).toBool(); }, 10000))
            die(u"the page could not read the command file by itself"_qs);
        std::vector<double> xhr;
        for (const auto& v : evaluateJson(u"window.benchXhr"_qs).toArray())
            xhr.push_back(v.toDouble());
        return {{u"pageMinusHostMs"_qs, offset},
                {u"fileReadMs"_qs, toJson(stats(xhr))},
                {u"bestRoundTripMs"_qs, bestRtt},
                {u"hostToPageJsMs"_qs, toJson(stats(hops))}};
    }

private:
    // Declared before the form, which is given a pointer to it, so it is destroyed after the form.
    RecordingReport m_report;
    std::unique_ptr<Form1> m_form;
};

// The trace entries that match the sent tags, in order; each sent command
// is matched at most once and only by a later trace entry than the one before.
QJsonObject pickup(Bench& bench, int count, int minGapMs, int maxGapMs, unsigned seed)
{
    bench.evaluate(u"window.vaskTrace.length = 0; true"_qs);
    // A fixed seed repeats the same gaps from run to run, and uneven gaps keep the commands from
    // falling in step with a polling interval of the page.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(minGapMs, maxGapMs);
    std::vector<std::pair<double, double>> sent; // tag, host time
    // A watcher of our own on the same file sees the change when the
    // window's does: the first leg of the pick-up.
    QFileSystemWatcher watcher({QFileInfo(QString::fromLatin1("vaskcmd.js")).absoluteFilePath()});
    double changedAt = 0;
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, [&] {
        if (changedAt == 0)
            changedAt = epochMs();
    });
    std::vector<double> watcherDelays;
    for (int i = 0; i < count; ++i) {
        pause(gap(random));
        double at = 0;
        changedAt = 0;
        const QString tag = bench.send(u"rotate y 1"_qs, &at);
        sent.emplace_back(tag.toDouble(), at);
        if (waitFor([&] { return changedAt != 0; }, 1000, 0))
            watcherDelays.push_back(changedAt - at);
    }
    pause(500);
    const QJsonArray trace = bench.evaluateJson(u"window.vaskTrace"_qs).toArray();
    std::vector<double> latencies;
    qsizetype next = 0;
    int missed = 0;
    for (const auto& [tag, at] : sent) {
        qsizetype found = -1;
        for (qsizetype k = next; k < trace.size(); ++k) {
            if (trace[k].toObject()[u"tag"_qs].toDouble() == tag) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            // next stays where it is, so one command the page skipped does not hide the ones after
            // it.
            ++missed;
            continue;
        }
        latencies.push_back(trace[found].toObject()[u"t"_qs].toDouble() - at);
        next = found + 1;
    }
    QJsonObject out = toJson(stats(latencies));
    out[u"sent"_qs] = count;
    out[u"notRun"_qs] = missed;
    out[u"gapMs"_qs] = QJsonArray{minGapMs, maxGapMs};
    out[u"watcherMs"_qs] = toJson(stats(watcherDelays));
    bench.takeRuns();
    return out;
}

QJsonObject idlePair(Bench& bench)
{
    QJsonObject out;
    bench.form().Command5->click();
    pause(2000);
    double reads0 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    QJsonObject off = idleCpu(10000, bench.form().WebBrowser2->page());
    double reads1 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    off[u"pageReads"_qs] = reads1 - reads0;
    off[u"spinning"_qs] = bench.state()[u"spinning"_qs].toBool();
    out[u"spinOff"_qs] = off;

    bench.form().Command4->click();
    // Without spin the second interval would repeat the first under the wrong name, so the bench
    // stops.
    if (!waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000))
        die(u"spin on did not take"_qs);
    pause(2000);
    reads0 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    QJsonObject on = idleCpu(10000, bench.form().WebBrowser2->page());
    reads1 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    on[u"pageReads"_qs] = reads1 - reads0;
    on[u"spinning"_qs] = bench.state()[u"spinning"_qs].toBool();
    out[u"spinOn"_qs] = on;
    bench.form().Command5->click();
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);
    return out;
}

// Sends `load FILE` and waits for the page to have drawn the result.
QJsonObject timedLoad(Bench& bench, const QString& path, int expectAtoms)
{
    bench.takeRuns();
    const double t0 = epochMs();
    const QString tag = bench.send(u"load \"%1\""_qs.arg(path));
    QJsonObject run;
    // Polls without removing anything, because the record must stay in the page until its frame
    // time is set, two animation frames after the work is done. The tag singles out this load.
    if (!waitFor(
            [&] {
                const QJsonArray runs = bench.evaluateJson(u"window.benchRuns"_qs).toArray();
                for (const auto& r : runs)
                    if (r.toObject()[u"tag"_qs].toDouble() == tag.toDouble() &&
                        !r.toObject()[u"frame"_qs].isNull()) {
                        run = r.toObject();
                        return true;
                    }
                return false;
            },
            180000, 10))
        die(u"load of "_qs + path + u" never finished"_qs);
    const QJsonObject s = bench.state();
    // docmd can finish without the molecule on show, so the atom count is checked before the times
    // are believed.
    if (s[u"atoms"_qs].toInt() != expectAtoms)
        die(u"load of %1 shows %2 atoms, status %3"_qs.arg(path)
                .arg(s[u"atoms"_qs].toInt())
                .arg(s[u"status"_qs].toString()));
    bench.takeRuns();
    return {{u"toFrameMs"_qs, run[u"frame"_qs].toDouble() - t0},
            {u"toDoneMs"_qs, run[u"done"_qs].toDouble() - t0},
            {u"pickupMs"_qs, run[u"start"_qs].toDouble() - t0}};
}

// Features a setting must keep: WebGL, a molecule, background, spin that
// turns the view, and commands that arrive.
QJsonObject featureCheck(Bench& bench)
{
    QJsonObject s = bench.state();
    const bool webgl = s[u"webgl"_qs].toBool();
    bench.send(u"background white"_qs);
    const bool background =
        waitFor([&] { return bench.state()[u"background"_qs].toString() == u"#ffffff"; }, 5000);
    bench.send(u"spin on"_qs);
    waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000);
    const QJsonValue view = bench.state()[u"view"_qs];
    // A changed view is the proof of turning; the spinning flag alone says nothing about the
    // picture.
    const bool turns = waitFor([&] { return bench.state()[u"view"_qs] != view; }, 5000);
    bench.send(u"spin off"_qs);
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);
    bench.send(u"background black"_qs);
    waitFor([&] { return bench.state()[u"background"_qs].toString() == u"#000000"; }, 5000);
    return {{u"webgl"_qs, webgl},
            {u"background"_qs, background},
            {u"spinTurnsView"_qs, turns},
            {u"ok"_qs, webgl && background && turns}};
}

QJsonObject runPickup(bool poll)
{
    Bench bench(poll);
    QJsonObject out;
    out[u"mode"_qs] = poll ? u"poll40"_qs : u"host"_qs;
    out[u"clock"_qs] = bench.clockCheck();
    bench.form().Command3->click();
    if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000))
        die(u"caffeine did not load"_qs);
    pause(500);
    out[u"pickup"_qs] = pickup(bench, 250, 20, 80, 4242);
    out[u"idle"_qs] = idlePair(bench);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

QJsonObject runMemory(bool loads)
{
    QJsonObject out;
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    out[u"qt"_qs] = QString::fromLatin1(qVersion());
    out[u"profile"_qs] = QJsonObject{
        {u"offTheRecord"_qs, profile->isOffTheRecord()},
        {u"httpCacheType"_qs, int(profile->httpCacheType())},
        {u"spellCheck"_qs, profile->isSpellCheckEnabled()},
        {u"chromiumFlags"_qs, QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))}};

    // Written before the clock starts and before the window exists, so generating 111,000 atoms is
    // not part of readyMs.
    const QString file1k = writeChains(1000, u"chains1000.xyz"_qs);
    const QString file10k = writeChains(10000, u"chains10000.xyz"_qs);
    const QString file100k = writeChains(100000, u"chains100000.xyz"_qs);

    const double t0 = epochMs();
    Bench bench(false);
    out[u"readyMs"_qs] = epochMs() - t0;
    pause(3000);
    out[u"pssStart"_qs] = pss();

    bench.form().Command3->click();
    if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000))
        die(u"caffeine did not load"_qs);
    pause(3000);
    out[u"pssCaffeine"_qs] = pss();

    out[u"load10000"_qs] = timedLoad(bench, file10k, 10000);
    pause(3000);
    out[u"pss10000"_qs] = pss();

    out[u"features"_qs] = featureCheck(bench);
    out[u"pickup"_qs] = pickup(bench, 40, 20, 80, 77);

    if (loads) {
        QJsonObject timings;
        for (const auto& [atoms, path] : std::vector<std::pair<int, QString>>{
                 {1000, file1k}, {10000, file10k}, {100000, file100k}}) {
            QJsonArray runs;
            std::vector<double> frames;
            for (int i = 0; i < 3; ++i) {
                // Start from a small molecule each time, so every load
                // replaces the same thing.
                bench.form().Command3->click();
                waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000);
                pause(300);
                const QJsonObject r = timedLoad(bench, path, atoms);
                runs.append(r);
                frames.push_back(r[u"toFrameMs"_qs].toDouble());
            }
            QJsonObject entry = toJson(stats(frames));
            entry[u"runs"_qs] = runs;
            timings[QString::number(atoms)] = entry;
            // Taken after the third load of the largest molecule, while it is still on show.
            if (atoms == 100000) {
                pause(2000);
                out[u"pss100000"_qs] = pss();
            }
        }
        out[u"loads"_qs] = timings;
    }
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

// The longest gap between ticks of a 10 ms timer in the window's event loop:
// how long the window could not answer the user.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            // With nothing in the way a tick comes about 10 ms after the last, so that is the
            // floor. If a slot holds the loop for 250 ms, the timer fires after it and the gap
            // read is about 250 ms.
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticker.start(10);
    }

    double stop()
    {
        m_ticker.stop();
        return m_longest;
    }

private:
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    double m_longest = 0;
};

// Sends `count` commands, `gapMs` apart (0: as fast as the window can, with
// the event loop let through between them), and checks what the page ran.
QJsonObject burst(Bench& bench, const QString& name, int count, int gapMs)
{
    bench.takeRuns();
    const double reads0 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    struct Sent
    {
        double tag;
        QString script;
    };
    std::vector<Sent> sent;
    StallMeter stalls;
    const double t0 = epochMs();
    for (int i = 0; i < count; ++i) {
        const QString script = u"rotate y 1;echo %1-%2"_qs.arg(name).arg(i);
        const QString tag = bench.send(script);
        sent.push_back({tag.toDouble(), script});
        // Without a gap the loop must still turn once per command, or the window could not deal
        // with its pending events until the last one was sent.
        if (gapMs > 0)
            pause(gapMs);
        else
            QCoreApplication::processEvents();
    }
    const double sendMs = epochMs() - t0;
    // For fast-999 the script is rotate y 1;echo fast-999; the part after the semicolon is echo
    // fast-999, and dropping 5 characters leaves fast-999, the status to wait for. count must be
    // at least 1, as back() needs an element.
    const QString last = sent.back().script.section(u';', 1).mid(5);
    const bool settled =
        waitFor([&] { return bench.state()[u"status"_qs].toString() == last; }, 30000);
    // One more second lets runs that come after the expected last one show up in the record.
    pause(1000);
    const double longestStall = stalls.stop();
    const QJsonArray runs = bench.takeRuns();
    const double reads1 = bench.evaluate(u"window.vaskReads"_qs).toDouble();

    // Every run must be one sent line, whole, later than the one before.
    int unknown = 0, outOfOrder = 0, repeated = 0;
    qsizetype previous = -1;
    std::set<qsizetype> seen;
    for (const auto& r : runs) {
        const QJsonObject run = r.toObject();
        qsizetype match = -1;
        // Starts at the previous match, not after it, so a line run twice in a row is found again
        // and counted as repeated, while a line from further back finds no match.
        for (qsizetype i = std::max<qsizetype>(previous, 0); i < qsizetype(sent.size()); ++i) {
            // Tag, hash and length must agree, so a line that arrived cut off does not pass for
            // the one that was sent.
            if (sent[i].tag == run[u"tag"_qs].toDouble() &&
                fnv(vask::prepareScript(sent[i].script)) == quint32(run[u"hash"_qs].toDouble()) &&
                sent[i].script.size() == run[u"length"_qs].toInt()) {
                match = i;
                break;
            }
        }
        if (match < 0) {
            // Either never sent, or sent before the previous run.
            bool earlier = false;
            for (qsizetype i = 0; i < qsizetype(sent.size()); ++i)
                earlier |= sent[i].tag == run[u"tag"_qs].toDouble();
            (earlier ? outOfOrder : unknown) += 1;
            continue;
        }
        if (match == previous)
            ++repeated;
        if (seen.count(match))
            ++repeated;
        seen.insert(match);
        previous = match;
    }
    // With 1000 sent, the last matched index must be 999. Skipped lines are allowed: if 400
    // different ones ran, superseded is 600 and ok can still be true.
    const bool endsOnLast = settled && previous == qsizetype(sent.size()) - 1;
    return {{u"sent"_qs, count},
            {u"gapMs"_qs, gapMs},
            {u"sendMs"_qs, sendMs},
            {u"ran"_qs, int(runs.size())},
            {u"superseded"_qs, count - int(seen.size())},
            {u"unknownOrPartial"_qs, unknown},
            {u"outOfOrder"_qs, outOfOrder},
            {u"repeated"_qs, repeated},
            {u"endsOnLast"_qs, endsOnLast},
            {u"pageReads"_qs, reads1 - reads0},
            {u"longestStallMs"_qs, longestStall},
            {u"ok"_qs, unknown == 0 && outOfOrder == 0 && repeated == 0 && endsOnLast}};
}

QJsonObject bigScript(Bench& bench)
{
    // Lines of echo text with paired quotes and loose backslashes, so the
    // escaping of both is on the road; the last line names the whole.
    std::mt19937 random(1048576);
    const QString alphabet =
        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:-_/\\()[]{}#"_qs;
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    QString script;
    script.reserve(1100000);
    int lines = 0;
    // A line has 5 + 90 + 10 + 2 = 107 characters, so the loop ends after 9800 lines with
    // 1,048,600 characters, the first total at or above 1,048,576.
    while (script.size() < 1024 * 1024) {
        QString line = u"echo "_qs;
        for (int k = 0; k < 90; ++k)
            line += alphabet[pick(random)];
        line += u" \"quoted\" "_qs;
        script += line + u"\r\n"_qs;
        ++lines;
    }
    // Holds the line count and a hexadecimal hash of the text before it, so the status cannot be
    // mistaken for one left from an earlier script.
    const QString mark = u"big-%1-%2"_qs.arg(lines).arg(fnv(script), 0, 16);
    script += u"echo "_qs + mark;

    bench.form().Text1->setText(script);
    pause(500);
    bench.takeRuns();

    StallMeter stalls;
    const double t0 = epochMs();
    // click() runs the button's slot before it returns, so clickMs is the time the window was busy
    // with the script.
    bench.form().Command6->click();
    const double clickMs = epochMs() - t0;
    const bool arrived =
        waitFor([&] { return bench.state()[u"status"_qs].toString() == mark; }, 60000, 10);
    const double arrivedMs = epochMs() - t0;
    pause(1000); // a late relayout of the output box would still count
    const double longestStall = stalls.stop();

    const QJsonArray runs = bench.takeRuns();
    // Built from what the text box gives back, not from script, so a change the box makes to line
    // ends does not count as a loss on the way.
    const QString expected = vask::prepareScript(bench.form().Text1->text());
    bool whole = false;
    for (const auto& r : runs) {
        const QJsonObject run = r.toObject();
        whole |= run[u"length"_qs].toInt() == expected.size() &&
                 quint32(run[u"hash"_qs].toDouble()) == fnv(expected);
    }
    // The output box's share of the click: the same line set again, alone.
    const QString shown = bench.form().Text2->toPlainText();
    const double b0 = epochMs();
    bench.form().Text2->setPlainText(shown);
    // Lets the box's pending layout and paint events run inside the timing.
    QCoreApplication::processEvents();
    const double outputBoxMs = epochMs() - b0;
    return {{u"scriptBytes"_qs, int(script.size())},
            {u"outputBoxMs"_qs, outputBoxMs},
            {u"lines"_qs, lines},
            {u"clickMs"_qs, clickMs},
            {u"toStatusMs"_qs, arrivedMs},
            {u"statusShowsLast"_qs, arrived},
            {u"arrivedWhole"_qs, whole},
            {u"longestStallMs"_qs, longestStall},
            {u"ok"_qs, arrived && whole}};
}

QJsonObject runRobust()
{
    // One window serves the three parts in turn; the paced burst alone takes at least 1000 * 50 ms
    // = 50 s.
    Bench bench(false);
    QJsonObject out;
    out[u"fullSpeed"_qs] = burst(bench, u"fast"_qs, 1000, 0);
    out[u"every50ms"_qs] = burst(bench, u"paced"_qs, 1000, 50);
    out[u"bigScript"_qs] = bigScript(bench);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

// One start of the program, as main() does it, timed against the moment the
// parent asked for the process.
int startupChild(int argc, char* argv[], double spawnedAt, const QString& outFile)
{
    const double entered = epochMs();
    configureBrowserEngine();
    QApplication app(argc, argv);
    const double appMade = epochMs();
    RecordingReport report;
    Form1 form(&report);
    const double formMade = epochMs();
    double shown = 0, loaded = 0;
    struct PaintWatch : QObject
    {
        double* at;
        explicit PaintWatch(double* a)
            : at(a)
        {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && *at == 0)
                *at = epochMs();
            return false;
        }
    } watch(&shown);
    form.installEventFilter(&watch);
    QObject::connect(form.WebBrowser2, &QWebEngineView::loadFinished, [&] {
        if (loaded == 0)
            loaded = epochMs();
    });
    form.show();
    double ready = 0, origin = 0;
    // The result of this wait is not looked at: on a timeout the file is still written, with ok
    // false, and the parent ends the bench.
    waitFor(
        [&] {
            auto answer = std::make_shared<std::optional<QVariant>>();
            form.WebBrowser2->page()->runJavaScript(
                u"window.vaskTrace && window.vaskTrace.length ? "
                "[window.vaskTrace[0].t, performance.timeOrigin] : null"_qs,
                [answer](const QVariant& v) { *answer = v; });
            waitFor([&] { return answer->has_value(); }, 10000, 1);
            const QVariantList v = answer->value_or(QVariant()).toList();
            if (v.size() == 2) {
                ready = v[0].toDouble();
                origin = v[1].toDouble();
            }
            return ready > 0 && shown > 0;
        },
        30000, 20);
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(QJsonObject{
                                {u"processToMainMs"_qs, entered - spawnedAt},
                                {u"toAppMs"_qs, appMade - spawnedAt},
                                {u"toFormMs"_qs, formMade - spawnedAt},
                                {u"toShownMs"_qs, shown - spawnedAt},
                                {u"toPageNavigationMs"_qs, origin - spawnedAt},
                                {u"toLoadFinishedMs"_qs, loaded - spawnedAt},
                                {u"toViewerReadyMs"_qs, ready - spawnedAt},
                                {u"ok"_qs, ready > 0 && shown > 0},
                            })
                  .toJson());
    out.close();
    std::_Exit(0);
}

QJsonObject runStartup(const QString& self, int runs)
{
    QJsonArray all;
    std::map<QString, std::vector<double>> byKey;
    // One unmeasured start first, so every measured one finds the libraries
    // in the page cache alike.
    for (int i = -1; i < runs; ++i) {
        const QString file = u"startup-%1.json"_qs.arg(i + 1);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        const double at = epochMs();
        child.start(self, {u"startup-child"_qs, QString::number(at, 'f', 3), file});
        // The limit of 60 s is longer than the child's own 30 s wait, so a slow page is normally
        // reported through ok rather than as a failed run.
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            die(u"a start-up run failed"_qs);
        if (i < 0)
            continue;
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        const QJsonObject r = QJsonDocument::fromJson(in.readAll()).object();
        if (!r[u"ok"_qs].toBool())
            die(u"a start-up run never showed a ready viewer"_qs);
        all.append(r);
        for (auto it = r.begin(); it != r.end(); ++it)
            if (it.value().isDouble())
                byKey[it.key()].push_back(it.value().toDouble());
    }
    QJsonObject out{{u"runs"_qs, all}};
    for (const auto& [key, values] : byKey)
        out[key] = toJson(stats(values));
    return out;
}

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0)
        die(u"cannot write "_qs + path);
}

} // namespace

int main(int argc, char* argv[])
{
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Handled before the options are read: the child takes two plain words instead of --out, and
    // its QApplication has to be made inside the timed part.
    if (scenario == u"startup-child" && argc == 4)
        return startupChild(argc, argv, QString::fromLocal8Bit(argv[2]).toDouble(),
                            QString::fromLocal8Bit(argv[3]));

    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Gives the word after the name, or an empty string when the name is missing or comes last, so
    // a missing value reads like an absent option.
    const auto option = [&](const QString& name) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const QString outFile = option(u"--out"_qs);
    if (outFile.isEmpty()) {
        std::fprintf(stderr, "usage: vaskbench pickup|memory|robust|startup --out FILE\n");
        return 2;
    }

    if (scenario == u"startup") {
        // The parent opens no window, so a core application is enough; applicationFilePath needs
        // one to exist.
        QCoreApplication app(argc, argv);
        const int runs = option(u"--runs"_qs).isEmpty() ? 5 : option(u"--runs"_qs).toInt();
        writeJson(outFile, runStartup(QCoreApplication::applicationFilePath(), runs));
        return 0;
    }

    configureBrowserEngine();
    QApplication app(argc, argv);
    const QString cache = option(u"--http-cache"_qs);
    // The cache type is set before a Bench loads the page; another word, or none, leaves the
    // profile's default.
    if (cache == u"memory")
        QWebEngineProfile::defaultProfile()->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    else if (cache == u"none")
        QWebEngineProfile::defaultProfile()->setHttpCacheType(QWebEngineProfile::NoCache);

    // An unknown scenario ends in die with exit code 1 and writes no file.
    QJsonObject result;
    if (scenario == u"pickup")
        result = runPickup(args.contains(u"--poll"_qs));
    else if (scenario == u"memory")
        result = runMemory(args.contains(u"--loads"_qs));
    else if (scenario == u"robust")
        result = runRobust();
    else
        die(u"unknown scenario "_qs + scenario);
    result[u"scenario"_qs] = scenario;
    writeJson(outFile, result);
    // The page and engine are torn down by the process exit; a clean Qt
    // shutdown of the engine adds seconds and measures nothing here.
    std::fflush(nullptr);
    std::_Exit(0);
}
