// Robustness of the command road: 1,000 commands as fast as possible and
// 50 ms apart, checked run by run, and a 1 MB script through execute.
//   vaskbench robust --out F
#include "callline.h"
#include "harness.h"
#include "scenario.h"
#include "scriptbox.h"
#include "util.h"

#include <QCoreApplication>
#include <QPushButton>

#include <random>
#include <set>
#include <vector>

namespace vaskbench {

namespace {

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
        if (gapMs > 0)
            pause(gapMs);
        else
            QCoreApplication::processEvents();
    }
    const double sendMs = epochMs() - t0;
    const QString last = sent.back().script.section(u';', 1).mid(5);
    const bool settled =
        waitFor([&] { return bench.state()[u"status"_qs].toString() == last; }, 30000);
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
        for (qsizetype i = std::max<qsizetype>(previous, 0); i < qsizetype(sent.size()); ++i) {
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
    while (script.size() < 1024 * 1024) {
        QString line = u"echo "_qs;
        for (int k = 0; k < 90; ++k)
            line += alphabet[pick(random)];
        line += u" \"quoted\" "_qs;
        script += line + u"\r\n"_qs;
        ++lines;
    }
    const QString mark = u"big-%1-%2"_qs.arg(lines).arg(fnv(script), 0, 16);
    script += u"echo "_qs + mark;

    bench.form().Text1->setText(script);
    pause(500);
    bench.takeRuns();

    StallMeter stalls;
    const double t0 = epochMs();
    bench.form().Command6->click();
    const double clickMs = epochMs() - t0;
    const bool arrived =
        // The strip shows every echo of the script joined; the mark is last.
        waitFor(
            [&] {
                return bench
                    .evaluate(u"document.getElementById('status').textContent"
                              ".endsWith(%1)"_qs.arg(Bench::jsString(mark)))
                    .toBool();
            },
            60000, 10);
    const double arrivedMs = epochMs() - t0;
    pause(1000); // a late relayout of the output box would still count
    const double longestStall = stalls.stop();

    const QJsonArray runs = bench.takeRuns();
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

QJsonObject runRobust(const ScenarioArgs&)
{
    Bench bench;
    QJsonObject out;
    out[u"fullSpeed"_qs] = burst(bench, u"fast"_qs, 1000, 0);
    out[u"every50ms"_qs] = burst(bench, u"paced"_qs, 1000, 50);
    out[u"bigScript"_qs] = bigScript(bench);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered =
    registerScenario({u"robust"_qs, QString(), Scenario::Setup::Window, runRobust});

} // namespace

} // namespace vaskbench
