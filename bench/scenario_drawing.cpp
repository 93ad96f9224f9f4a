// What spinning costs: the program's CPU and the frames the page draws a
// second while caffeine spins, with PSS before and with caffeine, for one
// page configuration. bench/run runs it for vask as shipped and for the page
// on 3Dmol's defaults (--query quality=smooth), beside the bare engine.
//   vaskbench drawing --out F [--query Q] [--spin-ms N]
#include "harness.h"
#include "sampling.h"
#include "scenario.h"
#include "util.h"

#include <QJsonArray>
#include <QPushButton>

namespace vaskbench {

namespace {

QJsonObject spinning(Bench& bench, int ms)
{
    const double frames0 = bench.state()[u"framesDrawn"_qs].toDouble();
    const double t0 = epochMs();
    QJsonObject cpu = idleCpu(ms);
    const double seconds = (epochMs() - t0) / 1000.0;
    const double frames1 = bench.state()[u"framesDrawn"_qs].toDouble();
    cpu[u"framesPerSecond"_qs] = (frames1 - frames0) / seconds;
    return cpu;
}

QJsonObject runDrawing(const ScenarioArgs& args)
{
    const QString spinMs = args.option(u"--spin-ms"_qs);
    const int ms = spinMs.isEmpty() ? 10000 : spinMs.toInt();
    Bench bench(args.option(u"--query"_qs));
    QJsonObject out;
    out[u"query"_qs] = args.option(u"--query"_qs);
    pause(3000);
    out[u"pssStart"_qs] = pss();
    bench.form().Command3->click();
    if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000))
        die(u"caffeine did not load"_qs);
    pause(3000);
    out[u"pssCaffeine"_qs] = pss();

    bench.form().Command4->click();
    if (!waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000))
        die(u"spin on did not take"_qs);
    pause(2000);
    out[u"spinOn"_qs] = spinning(bench, ms);
    out[u"pssSpinning"_qs] = pss();
    bench.form().Command5->click();
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);

    const QJsonObject state = bench.state();
    out[u"drawing"_qs] = state[u"drawing"_qs];
    out[u"canvas"_qs] = bench.evaluateJson(
        u"(function () { var c = document.querySelector('#viewer canvas');"
        " return c ? { width: c.width, height: c.height, cssWidth: c.clientWidth,"
        " cssHeight: c.clientHeight } : null; })()"_qs);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"drawing"_qs, u"[--query Q] [--spin-ms N]"_qs, Scenario::Setup::Window, runDrawing});

} // namespace

} // namespace vaskbench
