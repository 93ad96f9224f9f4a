// Faults from outside the program, tried on the real window: things other
// than a file where the command file goes, a disk that fills part-way, a
// renderer that dies, files that never finish arriving. A fault is survived
// with nothing lost when the window goes on, the output box shows the line,
// what stood in the way is as it was, the report (if any) names the file and
// the reason, and the next command reaches the page.
//   vaskbench faults --out F
#include "harness.h"
#include "scenario.h"
#include "scriptbox.h"
#include "stats.h"
#include "util.h"
#include "webbrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QWebEnginePage>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vaskbench {

namespace {

const QString commandFile = u"vaskcmd.js"_qs;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class Faults
{
public:
    QJsonArray results;

    void record(const QString& name, bool survived, const QString& detail, double ms = NAN)
    {
        QJsonObject r{{u"name"_qs, name}, {u"survived"_qs, survived}, {u"detail"_qs, detail}};
        if (!std::isnan(ms))
            r[u"ms"_qs] = ms;
        results.append(r);
    }
};

// The page runs `echo MARK` and shows MARK: the road is open again.
bool nextCommandArrives(Bench& bench, const QString& mark)
{
    bench.send(u"echo "_qs + mark);
    return waitFor([&] { return bench.state()[u"status"_qs].toString() == mark; }, 15000);
}

// One thing in the command file's place. `setUp` puts it there, `intact`
// says whether it (and anything behind it) is as it was afterwards.
void fileFault(Bench& bench, Faults& faults, const QString& name, const QString& reasonWords,
               const std::function<void()>& setUp, const std::function<bool()>& intact,
               const std::function<void()>& around = {})
{
    QFile::remove(commandFile);
    setUp();
    const qsizetype reportsBefore = bench.errors().size();
    const double t0 = epochMs();
    QString tag;
    if (around) {
        around(); // sends inside
    } else {
        tag = bench.send(u"echo fault"_qs);
    }
    const double ms = epochMs() - t0;
    const QStringList reports = bench.errors().mid(reportsBefore);
    const QString path = QDir::current().absoluteFilePath(commandFile);
    const bool reported =
        reports.size() == 1 && reports[0].contains(path) && reports[0].contains(reasonWords);
    const bool shown = bench.form().Text2->toPlainText().startsWith(u"docmd(\"echo fault"_qs);
    const bool kept = intact();
    QFile::remove(commandFile);
    QDir().rmdir(commandFile);
    const bool goesOn = nextCommandArrives(bench, u"after-"_qs + QString(name).replace(u' ', u'-'));
    faults.record(name, reported && shown && kept && goesOn,
                  u"reported: %1; line shown: %2; left as it was: %3; next command ran: %4"_qs.arg(
                      reports.value(0, u"nothing"_qs), shown ? u"yes"_qs : u"no"_qs,
                      kept ? u"yes"_qs : u"no"_qs, goesOn ? u"yes"_qs : u"no"_qs),
                  ms);
}

// Counts a signal's emissions from now on, like QSignalSpy without QtTest.
class Seen
{
public:
    template <typename Sender, typename Signal>
    Seen(Sender* sender, Signal signal)
        : m_connection(QObject::connect(sender, signal, [this] { ++m_count; }))
    {}
    ~Seen() { QObject::disconnect(m_connection); }
    // The next emission not yet waited for, even one before this call.
    bool wait(int timeoutMs)
    {
        if (!waitFor([&] { return m_count > m_taken; }, timeoutMs, 5))
            return false;
        ++m_taken;
        return true;
    }

private:
    int m_count = 0;
    int m_taken = 0;
    QMetaObject::Connection m_connection;
};

bool killRenderer(Bench& bench)
{
    WebBrowser* browser = bench.form().WebBrowser2;
    const qint64 pid = browser->renderProcessPid();
    if (pid <= 0)
        return false;
    Seen ended(browser, &WebBrowser::rendererTerminated);
    return ::kill(pid_t(pid), SIGKILL) == 0 && ended.wait(10000);
}

// From the kill to the molecule back on screen; NaN if it never came.
double killAndTimeReturn(Bench& bench, int atoms)
{
    Seen loaded(bench.form().WebBrowser2, &WebBrowser::loadFinished);
    const double t0 = epochMs();
    if (!killRenderer(bench))
        return NAN;
    // Questions to a page that is still loading hold it up.
    if (!loaded.wait(20000))
        return NAN;
    if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == atoms; }, 20000, 10))
        return NAN;
    return epochMs() - t0;
}

void refreshPage(Bench& bench)
{
    Seen loaded(bench.form().WebBrowser2, &WebBrowser::loadFinished);
    bench.form().Command1->click();
    loaded.wait(20000);
}

QJsonObject runFaults(const ScenarioArgs&)
{
    Bench bench;
    Faults faults;
    const QByteArray precious = "someone else's file\n";

    fileFault(
        bench, faults, u"symbolic link to a file"_qs, u"is a symbolic link"_qs,
        [&] {
            QFile target(u"precious.txt"_qs);
            if (target.open(QIODevice::WriteOnly))
                target.write(precious);
            target.close();
            QFile::link(u"precious.txt"_qs, commandFile);
        },
        [&] {
            return QFileInfo(commandFile).isSymLink() && readAll(u"precious.txt"_qs) == precious;
        });
    fileFault(
        bench, faults, u"dangling symbolic link"_qs, u"is a symbolic link"_qs,
        [] { QFile::link(u"nowhere.txt"_qs, commandFile); },
        [] { return QFileInfo(commandFile).isSymLink() && !QFile::exists(u"nowhere.txt"_qs); });
    fileFault(
        bench, faults, u"FIFO"_qs, u"is a FIFO"_qs,
        [] { ::mkfifo(QFile::encodeName(commandFile).constData(), 0644); },
        [] {
            struct stat info;
            return ::lstat(QFile::encodeName(commandFile).constData(), &info) == 0 &&
                   S_ISFIFO(info.st_mode);
        });
    fileFault(
        bench, faults, u"folder"_qs, u"is a folder"_qs, [] { QDir().mkdir(commandFile); },
        [] { return QFileInfo(commandFile).isDir(); });
    // A disk that fills after the first bytes: a file size limit, which binds
    // root too and needs no mount.
    fileFault(
        bench, faults, u"disk fills part-way"_qs, u"File too large"_qs, [] {}, [] { return true; },
        [&] {
            struct rlimit saved;
            ::getrlimit(RLIMIT_FSIZE, &saved);
            struct rlimit small = saved;
            small.rlim_cur = 10;
            const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            bench.send(u"echo fault"_qs);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, oldHandler);
        });

    // Files that never finish arriving, given to load.
    const QString fifo = QDir::current().absoluteFilePath(u"never.xyz"_qs);
    ::mkfifo(QFile::encodeName(fifo).constData(), 0644);
    // A device with a molecule's name: /dev/zero would never end.
    const QString device = QDir::current().absoluteFilePath(u"zero.xyz"_qs);
    QFile::link(u"/dev/zero"_qs, device);
    for (const QString& file : {fifo, device}) {
        const double t0 = epochMs();
        bench.send(u"load \"%1\""_qs.arg(file));
        QString status;
        const bool failed = waitFor(
            [&] {
                status = bench.state()[u"status"_qs].toString();
                return status.startsWith(u"error: load"_qs);
            },
            20000);
        const double ms = epochMs() - t0;
        const bool named = status.contains(file);
        const bool goesOn = nextCommandArrives(bench, u"after-load"_qs);
        faults.record(
            file == fifo ? u"FIFO given to load"_qs : u"device given to load"_qs,
            failed && named && goesOn,
            u"status: %1; next command ran: %2"_qs.arg(status, goesOn ? u"yes"_qs : u"no"_qs), ms);
    }
    QFile::remove(fifo);
    QFile::remove(device);

    // The renderer killed while a molecule is shown, five times; "refresh
    // page" between them starts the count of deaths afresh.
    bench.send(u"load caffeine.xyz"_qs);
    waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 20000);
    std::vector<double> back;
    QJsonArray backRuns;
    for (int run = 0; run < 5; ++run) {
        const double ms = killAndTimeReturn(bench, 24);
        backRuns.append(ms);
        if (!std::isnan(ms))
            back.push_back(ms);
        refreshPage(bench);
        waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 20000);
    }
    const bool allBack = back.size() == 5;
    faults.record(
        u"renderer killed (5 times)"_qs, allBack && nextCommandArrives(bench, u"alive"_qs),
        u"viewer back with the molecule each time: %1"_qs.arg(allBack ? u"yes"_qs : u"no"_qs));

    // Three deaths within a minute: no more reloads, the window says so, and
    // "refresh page" brings the viewer back.
    // The reload replays the last command only: the molecule again.
    bench.send(u"load caffeine.xyz"_qs);
    waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 20000);
    bool twiceBack = true;
    for (int death = 0; death < 2; ++death)
        twiceBack &= !std::isnan(killAndTimeReturn(bench, 24));
    const bool third = killRenderer(bench);
    pause(1500);
    auto* note = bench.form().WebBrowser2->findChild<QLabel*>(u"viewerStopped"_qs);
    const bool stopped = third && bench.form().WebBrowser2->restartsStopped() && note &&
                         note->isVisible() &&
                         bench.form().WebBrowser2->renderProcessPid() == 0;
    refreshPage(bench);
    const bool backAfterRefresh =
        waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 20000);
    faults.record(
        u"renderer killed three times within a minute"_qs, twiceBack && stopped && backAfterRefresh,
        u"reloaded twice: %1; then stopped and said so: %2; refresh page brought it "
        u"back: %3"_qs.arg(twiceBack ? u"yes"_qs : u"no"_qs, stopped ? u"yes"_qs : u"no"_qs,
                           backAfterRefresh ? u"yes"_qs : u"no"_qs));

    int survived = 0;
    for (const auto& r : faults.results)
        survived += r.toObject()[u"survived"_qs].toBool();
    return {{u"faults"_qs, faults.results},
            {u"tried"_qs, int(faults.results.size())},
            {u"survived"_qs, survived},
            {u"viewerBackMs"_qs, toJson(stats(back))},
            {u"viewerBackRuns"_qs, backRuns}};
}

const bool registered =
    registerScenario({u"faults"_qs, QString(), Scenario::Setup::Window, runFaults});

} // namespace

} // namespace vaskbench
