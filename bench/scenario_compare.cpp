// What comparing structures costs in the page: align of two proteins of
// about 300 residues, rmsd of two copies of a 100,000-atom protein, and
// hydrogen bonds and contacts between its chains. bench/run writes the
// structures (bench/comparepair.mjs, bench/tiled.mjs) and times PyMOL on
// the same files beside (bench/compare_pymol.py).
//   vaskbench compare --target FILE --mobile FILE --big FILE --out F [--runs N]
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QFileInfo>
#include <QJsonArray>

#include <vector>

namespace vaskbench {

namespace {

// `script` timed `runs` times from the page starting it to its promise
// (the work) and to the frame after (the moved molecule drawn).
QJsonObject timed(Bench& bench, const QString& script, int runs)
{
    std::vector<double> done, frame;
    QString status;
    for (int i = 0; i < runs; ++i) {
        bench.takeRuns();
        const QString tag = bench.send(script);
        const QJsonObject run = bench.drawnRun(tag, 180000, 5);
        if (run.isEmpty())
            die(u"'%1' never finished"_qs.arg(script));
        bench.takeRuns();
        done.push_back(run[u"done"_qs].toDouble() - run[u"start"_qs].toDouble());
        frame.push_back(run[u"frame"_qs].toDouble() - run[u"start"_qs].toDouble());
        const QJsonObject after = bench.state();
        status = after[u"status"_qs].toString();
        if (after[u"failed"_qs].toBool() || status.startsWith(u"error:"_qs))
            die(u"'%1' failed: %2"_qs.arg(script, status));
    }
    return {{u"script"_qs, script},
            {u"status"_qs, status},
            {u"runs"_qs, runs},
            {u"doneMs"_qs, toJson(stats(done))},
            {u"frameMs"_qs, toJson(stats(frame))}};
}

QJsonObject runCompare(const ScenarioArgs& args)
{
    const QString target = QFileInfo(args.option(u"--target"_qs)).absoluteFilePath();
    const QString mobile = QFileInfo(args.option(u"--mobile"_qs)).absoluteFilePath();
    const QString big = QFileInfo(args.option(u"--big"_qs)).absoluteFilePath();
    const QString runsText = args.option(u"--runs"_qs);
    const int runs = runsText.isEmpty() ? 9 : runsText.toInt();
    if (!QFileInfo(target).isFile() || !QFileInfo(mobile).isFile() || !QFileInfo(big).isFile())
        die(u"compare needs --target FILE, --mobile FILE and --big FILE"_qs);

    Bench bench;
    QJsonObject out;
    QJsonArray cases;
    pause(2000);
    const int pairAtoms = atomsOf(target);
    timedLoad(bench, target, pairAtoms);
    timedRun(bench, u"load \"%1\" add"_qs.arg(mobile), 2 * pairAtoms);
    cases.append(timed(bench, u"align model 2, model 1"_qs, runs));
    cases.append(timed(bench, u"align model 2 and name CA, model 1 and name CA"_qs, runs));

    const int bigAtoms = atomsOf(big);
    out[u"bigAtoms"_qs] = bigAtoms;
    timedLoad(bench, big, bigAtoms);
    timedRun(bench, u"load \"%1\" add"_qs.arg(big), 2 * bigAtoms);
    cases.append(timed(bench, u"rmsd model 2, model 1"_qs, runs));
    timedLoad(bench, big, bigAtoms);
    cases.append(timed(bench, u"hbonds chain A, chain B"_qs, runs));
    cases.append(timed(bench, u"contacts chain A, chain B"_qs, runs));
    cases.append(timed(bench, u"hbonds protein"_qs, 3));
    out[u"pairAtoms"_qs] = pairAtoms;
    out[u"cases"_qs] = cases;
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered =
    registerScenario({u"compare"_qs, u"--target FILE --mobile FILE --big FILE [--runs N]"_qs,
                      Scenario::Setup::Window, runCompare});

} // namespace

} // namespace vaskbench
