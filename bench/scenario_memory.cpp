// Memory (PSS, USS, RSS) at start, with caffeine and with 10,000 atoms, the
// feature check and a short pick-up; with --loads also the timed loads of
// generated molecules. bench/run runs it once more per engine setting.
//   vaskbench memory --out F [--loads] [--http-cache memory|none]
#include "molecules.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QJsonArray>
#include <QPushButton>
#include <QQuickWebEngineProfile>

#include <utility>
#include <vector>

namespace vaskbench {

namespace {

QJsonObject runMemory(const ScenarioArgs& args)
{
    const bool loads = args.flag(u"--loads"_qs);
    QJsonObject out;
    // The profile the viewer uses (Qt Quick's default one).
    QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
    out[u"qt"_qs] = QString::fromLatin1(qVersion());
    out[u"profile"_qs] = QJsonObject{
        {u"offTheRecord"_qs, profile->isOffTheRecord()},
        {u"httpCacheType"_qs, int(profile->httpCacheType())},
        {u"spellCheck"_qs, profile->isSpellCheckEnabled()},
        {u"chromiumFlags"_qs, QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))}};

    const QString file1k = writeChains(1000, u"chains1000.xyz"_qs);
    const QString file10k = writeChains(10000, u"chains10000.xyz"_qs);
    const QString file100k = writeChains(100000, u"chains100000.xyz"_qs);

    const double t0 = epochMs();
    Bench bench;
    out[u"readyMs"_qs] = epochMs() - t0;
    pssBeforeAndWithCaffeine(bench, out);

    out[u"load10000"_qs] = timedLoad(bench, file10k, 10000);
    pause(3000);
    out[u"pss10000"_qs] = pss(true);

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
            if (atoms == 100000) {
                pause(2000);
                out[u"pss100000"_qs] = pss(true);
            }
        }
        out[u"loads"_qs] = timings;
    }
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"memory"_qs, u"[--loads] [--http-cache memory|none]"_qs, Scenario::Setup::Window, runMemory});

} // namespace

} // namespace vaskbench
