// Assemblies and crystal neighbours: a capsid's assembly (bench/capsid.mjs,
// 60 copies of its unit) from `assembly 1` to its pixels on screen, three
// times, each from the unit freshly loaded, then spinning it (as it fits the
// view, then with most of it outside at zoom 300); and
// `symmetry 5` on a crystal structure, the page's work and to the screen,
// three times.
//   vaskbench assembly --out F --capsid PATH --unit-atoms N --crystal PATH [--spin-ms MS]
#include "harness.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPushButton>

#include <vector>

namespace vaskbench {

namespace {

// The frames the page draws a second while it spins what is shown, and the
// draw calls and triangles of its last frame (3Dmol's count).
QJsonObject spinRate(Bench& bench, int ms)
{
    bench.form().Command4->click();
    if (!waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000))
        die(u"spin on did not take"_qs);
    pause(2000);
    const double frames0 = bench.state()[u"framesDrawn"_qs].toDouble();
    const double t0 = epochMs();
    pause(ms);
    const double seconds = (epochMs() - t0) / 1000.0;
    const QJsonObject s = bench.state();
    const double frames1 = s[u"framesDrawn"_qs].toDouble();
    const QJsonObject drawn = s[u"drawn"_qs].toObject();
    bench.form().Command5->click();
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);
    return {{u"framesPerSecond"_qs, (frames1 - frames0) / seconds},
            {u"drawCalls"_qs, drawn[u"calls"_qs]},
            {u"triangles"_qs, drawn[u"faces"_qs]}};
}

// A statement that shows a number of atoms not known beforehand, from the
// send to the page's work done and to its pixels.
QJsonObject timedStatement(Bench& bench, const QString& command)
{
    bench.takeRuns();
    const double t0 = epochMs();
    const QString tag = bench.send(command);
    const QJsonObject run = bench.drawnRun(tag, 180000, 10);
    if (run.isEmpty())
        die(command + u" never finished"_qs);
    bench.takeRuns();
    const QJsonObject s = bench.state();
    return {{u"workMs"_qs, run[u"done"_qs].toDouble() - run[u"start"_qs].toDouble()},
            {u"toFrameMs"_qs, run[u"frame"_qs].toDouble() - t0},
            {u"atoms"_qs, s[u"atoms"_qs]},
            {u"status"_qs, s[u"status"_qs]}};
}

QJsonObject runAssembly(const ScenarioArgs& args)
{
    const QString capsid = QFileInfo(args.option(u"--capsid"_qs)).absoluteFilePath();
    const QString crystal = QFileInfo(args.option(u"--crystal"_qs)).absoluteFilePath();
    const int unitAtoms = args.option(u"--unit-atoms"_qs).toInt();
    const QString spinText = args.option(u"--spin-ms"_qs);
    const int spinMs = spinText.isEmpty() ? 10000 : spinText.toInt();
    if (unitAtoms <= 0 || !QFileInfo::exists(capsid) || !QFileInfo::exists(crystal))
        die(u"assembly needs --capsid FILE --unit-atoms N --crystal FILE"_qs);
    Bench bench;
    QJsonObject out{{u"capsid"_qs, QFileInfo(capsid).fileName()},
                    {u"unitAtoms"_qs, unitAtoms},
                    {u"assemblyAtoms"_qs, unitAtoms * 60},
                    {u"crystal"_qs, QFileInfo(crystal).fileName()}};
    QJsonArray runs;
    std::vector<double> frames, work;
    for (int i = 0; i < 3; ++i) {
        showCaffeine(bench);
        timedLoad(bench, capsid, unitAtoms);
        pause(500);
        QJsonObject r = timedRun(bench, u"assembly 1"_qs, unitAtoms * 60);
        r[u"status"_qs] = bench.state()[u"status"_qs];
        runs.append(r);
        frames.push_back(r[u"toFrameMs"_qs].toDouble());
        work.push_back(r[u"toDoneMs"_qs].toDouble());
    }
    out[u"runs"_qs] = runs;
    out[u"toFrameMs"_qs] = toJson(stats(frames));
    out[u"toDoneMs"_qs] = toJson(stats(work));
    pause(2000);
    out[u"pss"_qs] = pss();
    out[u"spinOn"_qs] = spinRate(bench, spinMs);
    // The same geometry with most of it out of the view: software GL drops
    // what lies outside before setting up its triangles, so this tells the
    // cost of the triangles on screen from the frame's fixed part.
    if (bench.drawnRun(bench.send(u"zoom 300"_qs), 60000, 10).isEmpty())
        die(u"zoom 300 never finished"_qs);
    out[u"spinNear"_qs] = spinRate(bench, spinMs);

    showCaffeine(bench);
    const int crystalAtoms = atomsOf(crystal);
    timedLoad(bench, crystal, crystalAtoms);
    out[u"crystalAtoms"_qs] = crystalAtoms;
    QJsonArray symmetry;
    std::vector<double> symWork, symFrames;
    for (int i = 0; i < 3; ++i) {
        timedStatement(bench, u"symmetry off"_qs);
        pause(300);
        const QJsonObject r = timedStatement(bench, u"symmetry 5"_qs);
        symmetry.append(r);
        symWork.push_back(r[u"workMs"_qs].toDouble());
        symFrames.push_back(r[u"toFrameMs"_qs].toDouble());
    }
    out[u"symmetry"_qs] = symmetry;
    out[u"symmetryWorkMs"_qs] = toJson(stats(symWork));
    out[u"symmetryFrameMs"_qs] = toJson(stats(symFrames));
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"assembly"_qs, u"--capsid PATH --unit-atoms N --crystal PATH [--spin-ms MS]"_qs,
     Scenario::Setup::Window, runAssembly});

} // namespace

} // namespace vaskbench
