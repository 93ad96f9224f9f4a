// Density maps: the 96 × 76 × 70 X-ray map of Debian's python3-griddataformats
// loaded and meshed at 1 σ, a 256³ float map made here meshed at 2 σ, the
// X-ray map carved around two atoms, the PSS the 256³ map adds to the view,
// and the view turning with a mesh of about a million triangles; PyMOL's
// isomesh of the same maps timed beside, on the same machine.
//   vaskbench maps --map FILE --out F [--runs N]
#include "harness.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "webbrowser.h"

namespace vaskbench {

namespace {

constexpr int kSide = 256;
constexpr double kEdge = 64.0; // Å: 0.25 Å between points

// A protein-like density: 6,000 Gaussian atoms of 0.8 Å at random in the
// cell, on a 256³ grid, as CCP4 mode 2 in P1.
void writeBigMap(const QString& path)
{
    std::vector<float> v(std::size_t(kSide) * kSide * kSide, 0.0f);
    QRandomGenerator random(28);
    const double step = kEdge / kSide;
    const int reach = int(std::ceil(2.4 / step));
    for (int atom = 0; atom < 6000; ++atom) {
        const double c[3] = {random.bounded(kEdge), random.bounded(kEdge), random.bounded(kEdge)};
        const int g[3] = {int(c[0] / step), int(c[1] / step), int(c[2] / step)};
        for (int k = g[2] - reach; k <= g[2] + reach; ++k)
            for (int j = g[1] - reach; j <= g[1] + reach; ++j)
                for (int i = g[0] - reach; i <= g[0] + reach; ++i) {
                    const double d2 = std::pow(i * step - c[0], 2) + std::pow(j * step - c[1], 2) +
                                      std::pow(k * step - c[2], 2);
                    const int w[3] = {(i + kSide) % kSide, (j + kSide) % kSide,
                                      (k + kSide) % kSide};
                    v[std::size_t(w[0]) + kSide * (std::size_t(w[1]) + kSide * w[2])] +=
                        float(std::exp(-d2 / (2 * 0.8 * 0.8)));
                }
    }
    std::vector<qint32> head(256, 0);
    float* f = reinterpret_cast<float*>(head.data());
    head[0] = head[1] = head[2] = kSide;
    head[3] = 2;
    head[7] = head[8] = head[9] = kSide;
    f[10] = f[11] = f[12] = float(kEdge);
    f[13] = f[14] = f[15] = 90.0f;
    head[16] = 1;
    head[17] = 2;
    head[18] = 3;
    head[22] = 1;
    std::memcpy(&head[52], "MAP ", 4);
    std::memcpy(&head[53], "\x44\x44\x00\x00", 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(head.data()), 1024) != 1024 ||
        file.write(reinterpret_cast<const char*>(v.data()), qint64(v.size() * 4)) !=
            qint64(v.size() * 4))
        die(u"cannot write "_qs + path);
}

int trianglesIn(const QString& status)
{
    const auto m = QRegularExpression(u"([\\d,]+) triangles"_qs).match(status);
    return m.hasMatch() ? m.captured(1).remove(u',').toInt() : -1;
}

// The last `runs` durations the page timed under `name` (its performance
// entries: maps.js times each mesh's march and shape).
QJsonObject pageParts(Bench& bench, const QString& name, int runs)
{
    std::vector<double> ms;
    const QJsonArray all = bench
                               .evaluateJson(u"performance.getEntriesByName(%1).map("
                                             "function (e) { return e.duration; })"_qs
                                                 .arg(Bench::jsString(name)))
                               .toArray();
    for (qsizetype i = std::max<qsizetype>(0, all.size() - runs); i < all.size(); ++i)
        ms.push_back(all[i].toDouble());
    return toJson(stats(ms));
}

// `statement` timed to its frame on screen `runs` times, the atoms shown
// staying as they are.
QJsonObject timed(Bench& bench, const QString& what, const QString& statement, int runs)
{
    std::vector<double> frame, done;
    QString status;
    for (int i = 0; i < runs; ++i) {
        const int atoms = bench.state()[u"atoms"_qs].toInt();
        const QJsonObject r = timedRun(bench, statement, atoms);
        frame.push_back(r[u"toFrameMs"_qs].toDouble());
        done.push_back(r[u"toDoneMs"_qs].toDouble());
        status = bench.state()[u"status"_qs].toString();
        if (status.contains(u"error"_qs))
            die(statement + u": "_qs + status);
    }
    return {{u"what"_qs, what},
            {u"statement"_qs, statement},
            {u"runs"_qs, runs},
            {u"status"_qs, status.left(200)},
            {u"triangles"_qs, trianglesIn(status)},
            {u"frameMs"_qs, toJson(stats(frame))},
            {u"doneMs"_qs, toJson(stats(done))}};
}

// PyMOL's load and isomesh of the same maps, each timed inside PyMOL; its
// isomesh makes the mesh only when the scene is next drawn (refresh).
QJsonObject pymolBeside(const QString& xray, const QString& big, int runs)
{
    const QString script =
        u"import json, time\n"
        "from pymol import cmd\n"
        "out = {}\n"
        "for name, path, level in ((\"xray\", %1, 1.0), (\"big\", %2, 2.0)):\n"
        "    t = time.perf_counter(); cmd.load(path, name)\n"
        "    out[name + \"LoadMs\"] = 1000 * (time.perf_counter() - t)\n"
        "    ms = []\n"
        "    for i in range(%3):\n"
        "        t = time.perf_counter(); cmd.isomesh(\"m\", name, level); cmd.refresh()\n"
        "        ms.append(1000 * (time.perf_counter() - t))\n"
        "    out[name + \"IsomeshMs\"] = sorted(ms)\n"
        "print(\"PYMOL \" + json.dumps(out))\n"_qs.arg(Bench::jsString(xray), Bench::jsString(big))
            .arg(runs);
    QFile file(u"pymol-maps.py"_qs);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        die(u"cannot write pymol-maps.py"_qs);
    file.close();
    QProcess pymol;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Debian's pymol runs on Debian's Python, whatever python3 is first on PATH.
    env.insert(u"PATH"_qs, u"/usr/bin:"_qs + env.value(u"PATH"_qs));
    pymol.setProcessEnvironment(env);
    pymol.start(u"pymol"_qs, {u"-cq"_qs, u"pymol-maps.py"_qs});
    if (!pymol.waitForFinished(600000) || pymol.exitCode() != 0)
        return {{u"missing"_qs, u"pymol did not run"_qs}};
    const QString said = QString::fromUtf8(pymol.readAllStandardOutput());
    const qsizetype at = said.indexOf(u"PYMOL "_qs);
    if (at < 0)
        return {{u"missing"_qs, u"pymol said nothing"_qs}};
    return QJsonDocument::fromJson(said.mid(at + 6).section(u'\n', 0, 0).toUtf8()).object();
}

QJsonObject runMaps(const ScenarioArgs& args)
{
    const QString xray = QFileInfo(args.option(u"--map"_qs)).absoluteFilePath();
    if (!QFileInfo(xray).isFile())
        die(u"maps needs --map FILE (the 1jzv map of python3-griddataformats)"_qs);
    const QString runsText = args.option(u"--runs"_qs);
    const int runs = runsText.isEmpty() ? 5 : runsText.toInt();
    QFile::remove(u"1jzv.ccp4"_qs);
    if (!QFile::copy(xray, u"1jzv.ccp4"_qs))
        die(u"cannot copy "_qs + xray);
    writeBigMap(u"big.ccp4"_qs);
    // Two atoms about the middle of the X-ray map's box, as a ligand.
    QFile pair(u"pair.pdb"_qs);
    if (!pair.open(QIODevice::WriteOnly) ||
        pair.write(
            "HETATM    1  C1  LIG A   1       8.000  23.700  76.500  1.00  0.00           C\n"
            "HETATM    2  C2  LIG A   1      10.000  24.000  77.000  1.00  0.00           C\n"
            "END\n") < 0)
        die(u"cannot write pair.pdb"_qs);
    pair.close();

    Bench bench;
    QJsonObject out;
    QJsonArray cases;
    pause(3000);
    out[u"pssStart"_qs] = pss();

    cases.append(timed(bench, u"the empty view turned"_qs, u"rotate y 10"_qs, runs));
    cases.append(timed(bench, u"X-ray map, load"_qs, u"load 1jzv.ccp4"_qs, runs));
    cases.append(timed(bench, u"X-ray map, mesh at 1 σ"_qs, u"isomesh m 1jzv 1.0"_qs, runs));
    // Where the mesh's time went in the page: the march (in the workers,
    // from the page's asking to its having the surface) and the shape.
    out[u"meshMarchMs"_qs] = pageParts(bench, u"vask isomesh: march"_qs, runs);
    out[u"meshShapeMs"_qs] = pageParts(bench, u"vask isomesh: shape"_qs, runs);
    cases.append(timed(bench, u"X-ray map, the mesh turned"_qs, u"rotate y 10"_qs, runs));
    cases.append(
        timed(bench, u"X-ray map, the mesh coloured (drawn anew)"_qs, u"color red m"_qs, runs));
    cases.append(timed(bench, u"X-ray map, surface at 1 σ"_qs, u"isosurface s 1jzv 1.0"_qs, runs));
    bench.send(u"delete s; delete m; load pair.pdb add"_qs);
    waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 2; }, 10000);
    cases.append(timed(bench, u"X-ray map, mesh at 1 σ carved around two atoms"_qs,
                       u"isomesh c 1jzv 1.0 around resn LIG"_qs, runs * 2));

    // The 256³ map on a fresh view: what it adds to the program's memory.
    timedRun(bench, u"load pair.pdb"_qs, 2);
    pause(3000);
    out[u"pssBeforeBig"_qs] = pss();
    // The window's longest stall meanwhile: the host reads the map off it.
    StallMeter meter;
    cases.append(timed(bench, u"256³ map, load"_qs, u"load big.ccp4"_qs, 1));
    out[u"bigLoadHostStallMs"_qs] = meter.stop();
    pause(3000);
    out[u"pssWithBig"_qs] = pss();
    cases.append(
        timed(bench, u"256³ map, load again (kept by the host)"_qs, u"load big.ccp4"_qs, runs));
    cases.append(timed(bench, u"256³ map, mesh at 2 σ"_qs, u"isomesh b big 2.0"_qs, runs));

    // Turning a scene of about a million triangles.
    const QJsonObject million = timed(bench, u"256³ map, mesh of about a million triangles"_qs,
                                      u"delete b; isomesh b big 2.8"_qs, 1);
    cases.append(million);
    bench.form().Command4->click();
    if (!waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000))
        die(u"spin on did not take"_qs);
    pause(2000);
    out[u"turning"_qs] = framesOver(bench, 10000);
    out[u"turningTriangles"_qs] = million[u"triangles"_qs];
    bench.form().Command5->click();
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);
    out[u"pssMillion"_qs] = pss();

    out[u"cases"_qs] = cases;
    out[u"pymol"_qs] = pymolBeside(QFileInfo(u"1jzv.ccp4"_qs).absoluteFilePath(),
                                   QFileInfo(u"big.ccp4"_qs).absoluteFilePath(), runs);
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered =
    registerScenario({u"maps"_qs, u"--map FILE [--runs N]"_qs, Scenario::Setup::Window, runMaps});

} // namespace

} // namespace vaskbench
