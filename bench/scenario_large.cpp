// A large molecule (100,000 atoms unless told) from a click to its first
// frame, three times, each from caffeine, with what the status strip says
// about it and the program's PSS 2 s and 8 s after each load.
//   vaskbench large --out F [--query Q] [--atoms N]
#include "harness.h"
#include "molecules.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QJsonArray>
#include <QPushButton>

#include <vector>

namespace vaskbench {

namespace {

QJsonObject runLarge(const ScenarioArgs& args)
{
    const QString atomsText = args.option(u"--atoms"_qs);
    const int atoms = atomsText.isEmpty() ? 100000 : atomsText.toInt();
    const QString file = writeChains(atoms, u"chains%1.xyz"_qs.arg(atoms));
    Bench bench(args.option(u"--query"_qs));
    QJsonObject out{{u"query"_qs, args.option(u"--query"_qs)}, {u"atoms"_qs, atoms}};
    QJsonArray runs;
    std::vector<double> frames;
    for (int i = 0; i < 3; ++i) {
        bench.form().Command3->click();
        if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000))
            die(u"caffeine did not load"_qs);
        pause(300);
        QJsonObject r = timedLoad(bench, file, atoms);
        r[u"status"_qs] = bench.state()[u"status"_qs];
        // What the molecule costs to hold once drawn, after the page's
        // garbage of reading it had time to go.
        pause(2000);
        r[u"pss"_qs] = pss();
        // V8 hands back the pages of the reading's garbage some seconds
        // after the page goes idle, not at once.
        pause(6000);
        r[u"pssSettled"_qs] = pss();
        if (!args.option(u"--eval"_qs).isEmpty())
            r[u"eval"_qs] = bench.evaluate(args.option(u"--eval"_qs)).toString();
        runs.append(r);
        frames.push_back(r[u"toFrameMs"_qs].toDouble());
    }
    out[u"toFrameMs"_qs] = toJson(stats(frames));
    out[u"runs"_qs] = runs;
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"large"_qs, u"[--query Q] [--atoms N]"_qs, Scenario::Setup::Window, runLarge});

} // namespace

} // namespace vaskbench
