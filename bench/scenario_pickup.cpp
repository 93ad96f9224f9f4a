// Pick-up latency (host pokes, or the page's 40 ms poller) and the program's
// CPU with spin off and on.
//   vaskbench pickup --out F [--poll]
#include "scenario.h"
#include "steps.h"
#include "util.h"

#include <QJsonArray>
#include <QPushButton>

namespace vaskbench {

namespace {

QJsonObject runPickup(const ScenarioArgs& args)
{
    const bool poll = args.flag(u"--poll"_qs);
    Bench bench(poll ? u"poll=40"_qs : QString());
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

const bool registered =
    registerScenario({u"pickup"_qs, u"[--poll]"_qs, Scenario::Setup::Window, runPickup});

} // namespace

} // namespace vaskbench
