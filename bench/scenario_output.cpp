// What writing files costs: png at the viewer's size and at 2000 x 2000 on
// caffeine and on a 5,000-atom protein, a 4096 x 4096 png (the largest), a
// 6 s movie of caffeine, and save of 100,000 atoms to PDB. Each is timed
// from the page starting the statement to the host's answer (the file is
// on disk then) and to the frame after; the window's longest stall while
// it runs is how long the host itself was held (decoding and writing).
//   vaskbench output --big FILE --small FILE --out F [--runs N]
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <vector>

namespace vaskbench {

namespace {

QJsonObject runOutput(const ScenarioArgs& args)
{
    const QString big = QFileInfo(args.option(u"--big"_qs)).absoluteFilePath();
    const QString small = QFileInfo(args.option(u"--small"_qs)).absoluteFilePath();
    const QString runsText = args.option(u"--runs"_qs);
    const int runs = runsText.isEmpty() ? 5 : runsText.toInt();
    if (!QFileInfo(big).isFile() || !QFileInfo(small).isFile())
        die(u"output needs --big FILE and --small FILE"_qs);
    const QString caffeine = QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_qs;

    Bench bench;
    QJsonObject out;
    QJsonArray cases;
    pause(2000);
    const QString here = QDir::current().absolutePath();
    const auto at = [&](const QString& name) { return here + u'/' + name; };

    timedLoad(bench, caffeine, 24);
    cases.append(timedWrite(bench, u"caffeine, viewer size"_qs, u"png shot.png"_qs,
                            at(u"shot.png"_qs), runs * 2));
    cases.append(timedWrite(bench, u"caffeine, 2000 × 2000"_qs, u"png big.png 2000 2000"_qs,
                            at(u"big.png"_qs), runs));
    cases.append(timedWrite(bench, u"caffeine, 4096 × 4096"_qs, u"png huge.png 4096 4096"_qs,
                            at(u"huge.png"_qs), 2));
    cases.append(
        timedWrite(bench, u"caffeine, 6 s turn"_qs, u"movie turn.png"_qs, at(u"turn.png"_qs), 3));

    const int smallAtoms = atomsOf(small);
    out[u"smallAtoms"_qs] = smallAtoms;
    timedLoad(bench, small, smallAtoms);
    cases.append(timedWrite(bench, u"protein, viewer size"_qs, u"png shot.png"_qs,
                            at(u"shot.png"_qs), runs * 2));
    cases.append(timedWrite(bench, u"protein, 2000 × 2000"_qs, u"png big.png 2000 2000"_qs,
                            at(u"big.png"_qs), runs));

    const int bigAtoms = atomsOf(big);
    out[u"bigAtoms"_qs] = bigAtoms;
    timedLoad(bench, big, bigAtoms);
    cases.append(
        timedWrite(bench, u"100,000 atoms to PDB"_qs, u"save all.pdb"_qs, at(u"all.pdb"_qs), runs));

    out[u"cases"_qs] = cases;
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"output"_qs, u"--big FILE --small FILE [--runs N]"_qs, Scenario::Setup::Window, runOutput});

} // namespace

} // namespace vaskbench
