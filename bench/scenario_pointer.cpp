// What picking atoms with the pointer costs: a click on an atom to its
// report in the status strip, the pointer resting on an atom to its name
// beside it, and spinning (3Dmol goes through every pickable atom once a
// frame), on a molecule of N generated atoms; and the program's CPU while
// the pointer rests on an atom. bench/run runs it as shipped
// and with picking off (--query pick=off) for the difference.
//   vaskbench pointer --out F [--query Q] [--atoms N]
#include "harness.h"
#include "molecules.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"
#include "webbrowser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QTest>
#include <QWindow>

#include <vector>

namespace vaskbench {

namespace {

// Where atom `index` stands in the window the page is drawn in (its CSS pixels).
QPoint atomInWindow(Bench& bench, int index)
{
    // Until the last line's frame is drawn, 3Dmol places atoms by the frame before.
    waitFor([&] { return !bench.state()[u"drawPending"_qs].toBool(); }, 10000);
    const QVariantList xy =
        bench.evaluate(u"vaskScreenPositions('index %1')[0]"_qs.arg(index)).toList();
    if (xy.size() != 2)
        die(u"no screen position for atom %1"_qs.arg(index));
    return QPointF(xy[0].toDouble(), xy[1].toDouble()).toPoint();
}

// The pointer leaves the viewer, as the window system tells its window.
void leave(QWindow* viewer)
{
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(viewer, &left);
}

QJsonObject runPointer(const ScenarioArgs& args)
{
    const QString atomsText = args.option(u"--atoms"_qs);
    const int atoms = atomsText.isEmpty() ? 100000 : atomsText.toInt();
    const QString query = args.option(u"--query"_qs);
    const bool picking = !query.contains(u"pick=off"_qs);
    const QString file = writeChains(atoms, u"pointer%1.xyz"_qs.arg(atoms));
    Bench bench(query);
    QWindow* window = bench.form().WebBrowser2->viewerWindow();
    QJsonObject out{{u"query"_qs, query}, {u"atoms"_qs, atoms}};
    out[u"load"_qs] = timedLoad(bench, file, atoms);

    // Clicks on atoms spread over the molecule, each timed from the release
    // to the report (the page sets it in its release handler).
    std::vector<double> clicks;
    int picked = 0;
    for (int k = 0; k < 7; ++k) {
        const QPoint at = atomInWindow(bench, (atoms / 8) * (k + 1) % atoms);
        QTest::mouseMove(window, at);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        const int before = bench.state()[u"picked"_qs].toInt();
        const double t0 = epochMs();
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        const bool reported = waitFor(
            [&] { return bench.state()[u"status"_qs].toString().startsWith(u"picked: "_qs); },
            picking ? 10000 : 300, 2);
        if (reported)
            clicks.push_back(epochMs() - t0);
        picked += bench.state()[u"picked"_qs].toInt() != before;
        bench.send(u"echo next"_qs);
        waitFor([&] { return bench.state()[u"status"_qs].toString() == u"next"; }, 5000, 5);
    }
    out[u"clickToReportMs"_qs] = clicks.empty() ? QJsonValue() : toJson(stats(clicks));
    out[u"clicksThatPicked"_qs] = picked;

    // The name beside the pointer: from the last move to the name shown,
    // less the half second 3Dmol waits for the pointer to rest.
    std::vector<double> hovers;
    for (int k = 0; k < 5; ++k) {
        leave(window);
        pause(100);
        const QPoint at = atomInWindow(bench, (atoms / 6) * (k + 1) % atoms);
        // From a pixel away: the engine takes the first move in as the entry.
        QTest::mouseMove(window, at + QPoint(1, 0));
        const double t0 = epochMs();
        QTest::mouseMove(window, at);
        if (waitFor([&] { return !bench.state()[u"hoverName"_qs].toString().isEmpty(); },
                    picking ? 10000 : 1000, 2))
            hovers.push_back(epochMs() - t0 - 500);
    }
    out[u"restToNameMs"_qs] = hovers.empty() ? QJsonValue() : toJson(stats(hovers));
    // The pointer resting on an atom, its name shown: nothing more to do.
    pause(500);
    out[u"restingCpu"_qs] = idleCpu(5000);
    leave(window);

    // Spinning: frames a second and the program's CPU.
    bench.send(u"spin on"_qs);
    waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000);
    pause(500);
    const double frames0 = bench.state()[u"framesDrawn"_qs].toDouble();
    const double t0 = epochMs();
    QJsonObject cpu = idleCpu(5000);
    cpu[u"framesPerSecond"_qs] =
        (bench.state()[u"framesDrawn"_qs].toDouble() - frames0) / ((epochMs() - t0) / 1000.0);
    out[u"spin"_qs] = cpu;
    bench.send(u"spin off"_qs);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"pointer"_qs, u"[--query Q] [--atoms N]"_qs, Scenario::Setup::Window, runPointer});

} // namespace

} // namespace vaskbench
