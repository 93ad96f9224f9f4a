// What writing files costs: png at the viewer's size and at 2000 x 2000 on
// caffeine and on a 5,000-atom protein, a 4096 x 4096 png (the largest), a
// 6 s movie of caffeine, save of 100,000 atoms to PDB, and on the README's
// pocket scene (--pocket: its protease) the smoothed 2000 x 1500 png and
// its session written and restored. Each is timed from the page starting
// the statement to the host's answer (the file is on disk then) and to the
// frame after; the window's longest stall while it runs is how long the
// host itself was held (decoding and writing).
//   vaskbench output --big FILE --small FILE [--pocket FILE [--pocket-only]] --out F [--runs N]
#include "harness.h"
#include "picturesteps.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <functional>
#include <vector>

namespace vaskbench {

namespace {

// The README's pocket scene, its picture and its session: written, then
// run again over another molecule (timed to the frame that shows it).
void pocketCases(Bench& bench, const QString& protease, const QString& caffeine,
                 const std::function<QString(const QString&)>& at, int runs, QJsonArray& cases,
                 QJsonObject& out)
{
    timedLoad(bench, protease, 1912);
    const QString scene = u"select lig ligand; select pocket byres (protein within 5 of lig); "
                          "hide everything; show stick pocket; show ball-and-stick lig; "
                          "color element pocket; color yellow lig and elem C; zoom pocket; "
                          "label pocket and name CA residue; "
                          "measure lig and name O1, chain A and resi 25 and name OD1"_qs;
    if (bench.drawnRun(bench.send(scene), 300000, 5).isEmpty())
        die(u"the pocket's scene never finished"_qs);
    bench.takeRuns();
    cases.append(timedWrite(bench, u"pocket, 2000 × 1500 smoothed"_qs,
                            u"png pocket.png 2000 1500"_qs, at(u"pocket.png"_qs), runs));
    cases.append(timedWrite(bench, u"pocket, viewer size smoothed"_qs, u"png shot.png"_qs,
                            at(u"shot.png"_qs), runs));
    // Where the picture's time goes, each way of smoothing it.
    const QJsonObject shown = bench
                                  .evaluateJson(u"(function () { var c = document.querySelector("
                                                "'#viewer canvas'); return { w: c.width, h: "
                                                "c.height }; })()"_qs)
                                  .toObject();
    out[u"pocketWays"_qs] = pictureWays(bench, 2000, 1500, runs);
    out[u"pocketShownWays"_qs] =
        pictureWays(bench, shown[u"w"_qs].toInt(), shown[u"h"_qs].toInt(), runs);
    out[u"pocketShown"_qs] = QJsonArray{shown[u"w"_qs], shown[u"h"_qs]};
    out[u"pocketHost"_qs] =
        hostPictureSteps(QDir::current().absolutePath(), at(u"pocket.png"_qs), runs);
    cases.append(timedWrite(bench, u"pocket session written"_qs, u"save pocket.vsk"_qs,
                            at(u"pocket.vsk"_qs), runs * 2));
    // Restored over caffeine, timed to the screen as loads are.
    std::vector<double> done, frame, stall;
    for (int i = 0; i < runs; ++i) {
        timedLoad(bench, caffeine, 24);
        StallMeter meter;
        const QJsonObject run = timedRun(bench, u"script pocket.vsk"_qs, 1912);
        stall.push_back(meter.stop());
        done.push_back(run[u"toDoneMs"_qs].toDouble());
        frame.push_back(run[u"toFrameMs"_qs].toDouble());
    }
    cases.append(QJsonObject{{u"what"_qs, u"pocket session restored"_qs},
                             {u"script"_qs, u"script pocket.vsk"_qs},
                             {u"status"_qs, bench.state()[u"status"_qs].toString().left(200)},
                             {u"runs"_qs, runs},
                             {u"bytes"_qs, QFileInfo(at(u"pocket.vsk"_qs)).size()},
                             {u"doneMs"_qs, toJson(stats(done))},
                             {u"frameMs"_qs, toJson(stats(frame))},
                             {u"hostStallMs"_qs, toJson(stats(stall))}});
}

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

    // --pocket-only: the pocket's rows alone, to look at them closer.
    const bool pocketOnly = args.flag(u"--pocket-only"_qs);
    if (!pocketOnly) {
        timedLoad(bench, caffeine, 24);
        cases.append(timedWrite(bench, u"caffeine, viewer size"_qs, u"png shot.png"_qs,
                                at(u"shot.png"_qs), runs * 2));
        cases.append(timedWrite(bench, u"caffeine, 2000 × 2000"_qs, u"png big.png 2000 2000"_qs,
                                at(u"big.png"_qs), runs));
        cases.append(timedWrite(bench, u"caffeine, 4096 × 4096"_qs, u"png huge.png 4096 4096"_qs,
                                at(u"huge.png"_qs), 2));
        cases.append(timedWrite(bench, u"caffeine, 6 s turn"_qs, u"movie turn.png"_qs,
                                at(u"turn.png"_qs), 3));

        const int smallAtoms = atomsOf(small);
        out[u"smallAtoms"_qs] = smallAtoms;
        timedLoad(bench, small, smallAtoms);
        cases.append(timedWrite(bench, u"protein, viewer size"_qs, u"png shot.png"_qs,
                                at(u"shot.png"_qs), runs * 2));
        cases.append(timedWrite(bench, u"protein, 2000 × 2000"_qs, u"png big.png 2000 2000"_qs,
                                at(u"big.png"_qs), runs));
    }

    const QString pocket = args.option(u"--pocket"_qs);
    if (!pocket.isEmpty())
        pocketCases(bench, QFileInfo(pocket).absoluteFilePath(), caffeine, at, runs, cases, out);

    if (pocketOnly) {
        out[u"cases"_qs] = cases;
        return out;
    }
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
    {u"output"_qs, u"--big FILE --small FILE [--pocket FILE [--pocket-only]] [--runs N]"_qs,
     Scenario::Setup::Window, runOutput});

} // namespace

} // namespace vaskbench
