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
    cases.append(timedScript(bench, u"align model 2, model 1"_qs, runs));
    cases.append(timedScript(bench, u"align model 2 and name CA, model 1 and name CA"_qs, runs));

    const int bigAtoms = atomsOf(big);
    out[u"bigAtoms"_qs] = bigAtoms;
    timedLoad(bench, big, bigAtoms);
    timedRun(bench, u"load \"%1\" add"_qs.arg(big), 2 * bigAtoms);
    cases.append(timedScript(bench, u"rmsd model 2, model 1"_qs, runs));
    timedLoad(bench, big, bigAtoms);
    cases.append(timedScript(bench, u"hbonds chain A, chain B"_qs, runs));
    cases.append(timedScript(bench, u"contacts chain A, chain B"_qs, runs));
    cases.append(timedScript(bench, u"hbonds protein"_qs, 3));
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
