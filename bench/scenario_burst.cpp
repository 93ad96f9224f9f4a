// The last line of a burst: another program writes the command file many
// times in a row without waiting (in place, open with truncation as Python's
// open(..., "wb"), or a new file renamed over it), then one more line; timed
// from that line's write to its reply on disk. A single line written alone is
// timed the same way, for comparison.
//   vaskbench burst --out F [--writes N] [--bursts N]
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "util.h"

#include "callline.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace vaskbench {

namespace {

bool writeLine(bool renamed, const QByteArray& line)
{
    const char* name = renamed ? "vaskcmd.js.new" : "vaskcmd.js";
    FILE* file = std::fopen(name, "wb");
    if (!file)
        return false;
    const QByteArray data = line + "\r\n";
    const bool written =
        std::fwrite(data.constData(), 1, size_t(data.size()), file) == size_t(data.size());
    if (std::fclose(file) != 0 || !written)
        return false;
    return !renamed || std::rename(name, "vaskcmd.js") == 0;
}

bool replied(const QString& tag)
{
    QFile file(u"vaskreply.json"_qs);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject reply = QJsonDocument::fromJson(file.readAll()).object();
    return reply[u"tag"_qs].toString() == tag && reply[u"state"_qs].toString() == u"done"_qs;
}

// ms from the last line's write to its reply, for `bursts` bursts of
// `writes` lines before it (0: the line alone).
std::vector<double> lastLineToReply(bool renamed, int writes, int bursts, int& serial)
{
    std::vector<double> times;
    for (int b = 0; b < bursts; ++b) {
        const int round = ++serial;
        const QString last = u"0.9%1"_qs.arg(round, 4, 10, QChar(u'0'));
        std::atomic<bool> ok = true;
        std::atomic<double> lastWritten = 0;
        // From a thread of its own, as another program, while the window's
        // event loop runs.
        std::thread writer([&] {
            for (int i = 0; i < writes && ok; ++i)
                ok = writeLine(
                    renamed,
                    vask::callLine(
                        u"count none"_qs,
                        u"0.1%1%2"_qs.arg(round, 3, 10, QChar(u'0')).arg(i, 3, 10, QChar(u'0')))
                        .toUtf8());
            ok = ok && writeLine(renamed, vask::callLine(u"count all"_qs, last).toUtf8());
            lastWritten = epochMs();
        });
        const bool answered = waitFor([&] { return lastWritten > 0 && replied(last); }, 30000, 1);
        const double at = epochMs();
        writer.join();
        if (!ok)
            die(u"could not write the command file"_qs);
        if (!answered)
            die(u"no reply for the last line of a burst of %1 within 30 s"_qs.arg(writes));
        times.push_back(at - lastWritten);
        pause(100);
    }
    return times;
}

QJsonObject runBurst(const ScenarioArgs& args)
{
    const QString writesText = args.option(u"--writes"_qs);
    const QString burstsText = args.option(u"--bursts"_qs);
    const int writes = writesText.isEmpty() ? 200 : writesText.toInt();
    const int bursts = burstsText.isEmpty() ? 20 : burstsText.toInt();
    if (writes < 1 || writes > 999 || bursts < 1)
        die(u"burst takes --writes 1..999 and --bursts 1 or more"_qs);

    Bench bench;
    pause(1000);
    int serial = 0;
    const auto alone = lastLineToReply(false, 0, bursts, serial);
    const auto inPlace = lastLineToReply(false, writes, bursts, serial);
    const auto renamed = lastLineToReply(true, writes, bursts, serial);
    return {{u"writes"_qs, writes},
            {u"bursts"_qs, bursts},
            {u"aloneMs"_qs, toJson(stats(alone))},
            {u"inPlaceMs"_qs, toJson(stats(inPlace))},
            {u"renamedMs"_qs, toJson(stats(renamed))},
            {u"errors"_qs, QJsonArray::fromStringList(bench.errors())}};
}

const bool registered = registerScenario(
    {u"burst"_qs, u"[--writes N] [--bursts N]"_qs, Scenario::Setup::Window, runBurst});

} // namespace

} // namespace vaskbench
