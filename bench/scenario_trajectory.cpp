// Trajectories: every frame of each format read by the host's readers, set
// beside MDAnalysis and PyMOL reading the same files in the same run; and in
// the window, a trajectory opened to its first frame on screen, frames
// changed in each look, play's rate and the memory with the trajectory open
// and as frames are shown.
//   vaskbench trajectory-read --out F --top top.gro --files md.xtc,md.trr,...
//   vaskbench trajectory --out F --top top.gro --files md.xtc,... [--small-top T --small S]
//             [--protein-top T --protein P] [--changes] [--play]
#include "harness.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "trajectoryreader.h"
#include "util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <vector>

namespace vaskbench {

namespace {

// Frames a second of opening the file and reading every frame, best of three.
QJsonObject hostRead(const QString& path)
{
    double best = 0;
    qint64 frames = 0;
    int atoms = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto opened = vask::openTrajectory(path);
        if (auto* error = std::get_if<QString>(&opened))
            die(*error);
        auto& reader = *std::get<std::unique_ptr<vask::TrajectoryReader>>(opened);
        std::vector<float> xyz(std::size_t(reader.atoms()) * 3);
        for (qint64 f = 0; f < reader.frames(); ++f)
            if (const auto error = reader.read(f, xyz.data()))
                die(*error);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        frames = reader.frames();
        atoms = reader.atoms();
        best = std::max(best, double(frames) / seconds);
    }
    return {{u"framesPerSecond"_qs, best}, {u"frames"_qs, double(frames)}, {u"atoms"_qs, atoms}};
}

QJsonObject runRead(const ScenarioArgs& args)
{
    const QString top = args.option(u"--top"_qs);
    const QStringList files = args.option(u"--files"_qs).split(u',', Qt::SkipEmptyParts);
    QJsonObject host;
    for (const QString& file : files)
        host[file] = hostRead(file);
    QJsonObject others;
    for (const QString& peer : {u"MDAnalysis"_qs, u"PyMOL"_qs}) {
        QProcess read;
        read.start(
            u"/usr/bin/python3"_qs,
            QStringList{QStringLiteral(VASK_BENCH_DIR) + u"/trajectory_read.py"_qs, peer, top} +
                files);
        if (!read.waitForFinished(30 * 60 * 1000) || read.exitCode() != 0)
            die(u"%1 could not read the trajectories: "_qs.arg(peer) +
                QString::fromLocal8Bit(read.readAllStandardError()));
        const QByteArray said = read.readAllStandardOutput().trimmed();
        const QJsonObject rows =
            QJsonDocument::fromJson(said.mid(said.lastIndexOf('\n') + 1)).object();
        for (const QString& file : files) {
            QJsonObject row = others[file].toObject();
            row[peer] = rows[file].toObject()[peer];
            others[file] = row;
        }
    }
    QJsonArray rows;
    for (const QString& file : files) {
        QJsonObject row = others[file].toObject();
        row[u"file"_qs] = file;
        row[u"vask"_qs] = host[file];
        rows.append(row);
    }
    return {{u"rows"_qs, rows}};
}

const bool registeredRead = registerScenario(
    {u"trajectory-read"_qs, u"--top T --files A,B"_qs, Scenario::Setup::CoreOnly, runRead});

// The recorder's run of `script`, once the frame after its work is on
// screen.
QJsonObject drawnRunOf(Bench& bench, const QString& script)
{
    bench.takeRuns();
    const QString tag = bench.send(script);
    const QJsonObject run = bench.drawnRun(tag, 120000, 2);
    if (run.isEmpty())
        die(u"'%1' never finished"_qs.arg(script));
    const QJsonObject after = bench.state();
    if (after[u"failed"_qs].toBool())
        die(u"'%1' failed: %2"_qs.arg(script, after[u"status"_qs].toString()));
    return run;
}

// From the page starting `script` to the frame after its work, with the
// pixels read back.
double onScreenMs(Bench& bench, const QString& script)
{
    const QJsonObject run = drawnRunOf(bench, script);
    return run[u"frame"_qs].toDouble() - run[u"start"_qs].toDouble();
}

// A frame change's stages, each from the mark before (page clock, ms): the
// statement up to asking the host, the host's answer in the page, the
// atoms written, the drawing moved (vertex buffers sent), the rest of the
// statement, the wait for the animation frame the page draws in, 3Dmol's
// work before its first draw call, the draw calls, the rasteriser
// finishing (the pixel read back) and the page's next frame.
const std::pair<const char16_t*, const char16_t*> stageMarks[] = {
    {u"start", u"asked"},          {u"asked", u"arrived"},   {u"arrived", u"written"},
    {u"written", u"moved"},        {u"moved", u"done"},      {u"done", u"frameStart"},
    {u"frameStart", u"drawFirst"}, {u"drawFirst", u"drawn"}, {u"drawn", u"screen"},
    {u"screen", u"frame"}};
const char16_t* const stageNames[] = {u"statement", u"host",      u"atoms",   u"geometry",
                                      u"rest",      u"waitFrame", u"prework", u"drawCalls",
                                      u"raster",    u"nextFrame"};

QJsonObject frameChange(Bench& bench, const QString& script,
                        std::vector<std::vector<double>>& stages, bool withFrame = true)
{
    QJsonObject run = drawnRunOf(bench, script);
    const QJsonObject marks =
        withFrame ? bench.state()[u"frameMarks"_qs].toObject() : QJsonObject();
    for (auto it = marks.begin(); it != marks.end(); ++it)
        run[it.key()] = it.value();
    // A drawing 3Dmol makes anew has nothing moved: its making is 3Dmol's.
    if (!marks.isEmpty() && !marks.contains(u"moved"_qs))
        run[u"moved"_qs] = marks[u"written"_qs];
    stages.resize(std::size(stageMarks));
    for (std::size_t i = 0; i < std::size(stageMarks); ++i) {
        const QJsonValue from = run[QString::fromUtf16(stageMarks[i].first)];
        const QJsonValue to = run[QString::fromUtf16(stageMarks[i].second)];
        if (from.isDouble() && to.isDouble())
            stages[i].push_back(to.toDouble() - from.toDouble());
    }
    return run;
}

double pssMb()
{
    return pss()[u"mb"_qs].toDouble();
}

// Frame changes in each look, `runs` of them spread over the frames.
QJsonArray frameChanges(Bench& bench, int frames, int runs,
                        const QStringList& styles = {u"line"_qs, u"sphere"_qs, u"stick"_qs})
{
    QJsonArray looks;
    for (const QString& look : styles) {
        onScreenMs(bench, u"style "_qs + look);
        std::vector<double> times;
        std::vector<std::vector<double>> stages;
        const double movedBefore = bench.state()[u"framesMovedInPlace"_qs].toDouble();
        for (int k = 0; k < runs; ++k) {
            const QJsonObject run =
                frameChange(bench, u"frame %1"_qs.arg(1 + (k * 37 + 11) % frames), stages);
            times.push_back(run[u"frame"_qs].toDouble() - run[u"start"_qs].toDouble());
        }
        QJsonObject breakdown;
        for (std::size_t i = 0; i < stages.size(); ++i)
            if (!stages[i].empty())
                breakdown[QString::fromUtf16(stageNames[i])] = stats(stages[i]).median;
        // The view turned without a frame change: the draw alone.
        std::vector<double> turns;
        std::vector<std::vector<double>> turnStages;
        for (int k = 0; k < 5; ++k) {
            const QJsonObject run = frameChange(bench, u"rotate y 1"_qs, turnStages, false);
            turns.push_back(run[u"frame"_qs].toDouble() - run[u"start"_qs].toDouble());
        }
        QJsonObject turnBreakdown;
        for (std::size_t i = 0; i < turnStages.size(); ++i)
            if (!turnStages[i].empty())
                turnBreakdown[QString::fromUtf16(stageNames[i])] = stats(turnStages[i]).median;
        looks.append(QJsonObject{
            {u"look"_qs, look},
            {u"ms"_qs, toJson(stats(times))},
            {u"stagesMs"_qs, breakdown},
            {u"turnMs"_qs, toJson(stats(turns))},
            {u"turnStagesMs"_qs, turnBreakdown},
            {u"inPlace"_qs, bench.state()[u"framesMovedInPlace"_qs].toDouble() - movedBefore}});
    }
    onScreenMs(bench, u"style line"_qs);
    return looks;
}

QJsonObject runWindow(const ScenarioArgs& args)
{
    const QString top = args.option(u"--top"_qs);
    const QStringList files = args.option(u"--files"_qs).split(u',', Qt::SkipEmptyParts);
    Bench bench;
    QJsonObject out;
    // --changes: only the frame changes and play (to look at them alone).
    const bool changesOnly = args.flag(u"--changes"_qs);
    if (!changesOnly) {
        // Memory: the topology alone, settled; then with the first trajectory
        // open, once every hundredth of its frames has been shown, and settled.
        onScreenMs(bench, u"load "_qs + top);
        pause(3000);
        const double topologyMb = pssMb();
        onScreenMs(bench, u"load "_qs + files.first());
        const int frames = bench.state()[u"frames"_qs].toInt();
        pause(3000);
        const double openMb = pssMb();
        const auto hundredFrames = [&](int from) {
            for (int k = 0; k < 100; ++k)
                onScreenMs(bench,
                           u"frame %1"_qs.arg(1 + (from + k * std::max(1, frames / 100)) % frames));
            pause(3000);
            return pssMb();
        };
        const double afterFramesMb = hundredFrames(0);
        // A second hundred: what a frame leaves behind would show as much again.
        const double afterMoreMb = hundredFrames(1);
        out[u"memory"_qs] = QJsonObject{{u"topologyMb"_qs, topologyMb},
                                        {u"openMb"_qs, openMb},
                                        {u"afterFramesMb"_qs, afterFramesMb},
                                        {u"afterMoreFramesMb"_qs, afterMoreMb}};
        // Each trajectory opened onto the topology, to its first frame on screen.
        QJsonArray opens;
        for (const QString& file : files) {
            onScreenMs(bench, u"load "_qs + top);
            std::vector<double> times;
            for (int run = 0; run < 3; ++run)
                times.push_back(onScreenMs(bench, u"load "_qs + file));
            opens.append(QJsonObject{{u"file"_qs, file},
                                     {u"ms"_qs, toJson(stats(times))},
                                     {u"status"_qs, bench.state()[u"status"_qs].toString()}});
        }
        out[u"opens"_qs] = opens;
    }
    // The first trajectory again, its frames changed in each look.
    onScreenMs(bench, u"load "_qs + top);
    onScreenMs(bench, u"load "_qs + files.first());
    const int frames = bench.state()[u"frames"_qs].toInt();
    out[u"frames"_qs] = frames;
    out[u"atoms"_qs] = bench.state()[u"atoms"_qs].toInt();
    // --play: only play (to compare its rate alone, run after run).
    const bool playOnly = args.flag(u"--play"_qs);
    if (!playOnly)
        out[u"changes"_qs] = frameChanges(bench, frames, 15);
    // play 30 in line for five seconds: the frames drawn, and the
    // trajectory's frames shown (each a frame asked of the host and drawn).
    if (playOnly)
        onScreenMs(bench, u"style line"_qs);
    const double drawnBefore = bench.state()[u"framesDrawn"_qs].toDouble();
    onScreenMs(bench, u"play 30"_qs);
    // Counted by the page: asking it while it plays (each question a task of
    // its main thread, vaskState a walk over its statement groups) would
    // take from what it plays.
    const double playedBefore = bench.state()[u"framesPlayed"_qs].toDouble();
    const double stateCost = bench
                                 .evaluate(u"(function () { var t = performance.now(); "
                                           "for (var i = 0; i < 10; i++) vaskState(); "
                                           "return (performance.now() - t) / 10; })()"_qs)
                                 .toDouble();
    QElapsedTimer playing;
    playing.start();
    pause(5000);
    const QJsonObject after = bench.state();
    const double seconds = double(playing.elapsed()) / 1000;
    const double drawn = after[u"framesDrawn"_qs].toDouble() - drawnBefore;
    // A page without the count: each frame played is one drawn.
    const double shown = after.contains(u"framesPlayed"_qs)
                             ? after[u"framesPlayed"_qs].toDouble() - playedBefore
                             : drawn;
    onScreenMs(bench, u"stop"_qs);
    out[u"play"_qs] = QJsonObject{{u"drawnPerSecond"_qs, drawn / seconds},
                                  {u"seenPerSecond"_qs, shown / seconds},
                                  {u"seconds"_qs, seconds},
                                  {u"stateMs"_qs, stateCost}};
    // A small system: frame changes at 3,000 atoms.
    const QString smallTop = args.option(u"--small-top"_qs);
    const QString small = args.option(u"--small"_qs);
    if (!playOnly && !smallTop.isEmpty() && !small.isEmpty()) {
        onScreenMs(bench, u"load "_qs + smallTop);
        onScreenMs(bench, u"load "_qs + small);
        out[u"smallAtoms"_qs] = bench.state()[u"atoms"_qs].toInt();
        out[u"smallChanges"_qs] = frameChanges(bench, bench.state()[u"frames"_qs].toInt(), 15);
    }
    // A protein of as many atoms in cartoon, which is made anew each frame.
    const QString proteinTop = args.option(u"--protein-top"_qs);
    const QString protein = args.option(u"--protein"_qs);
    if (!playOnly && !proteinTop.isEmpty() && !protein.isEmpty()) {
        onScreenMs(bench, u"load "_qs + proteinTop);
        onScreenMs(bench, u"load "_qs + protein);
        out[u"proteinAtoms"_qs] = bench.state()[u"atoms"_qs].toInt();
        out[u"proteinChanges"_qs] =
            frameChanges(bench, bench.state()[u"frames"_qs].toInt(), 8, {u"cartoon"_qs});
    }
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registeredWindow = registerScenario(
    {u"trajectory"_qs,
     u"--top T --files A,B [--small-top T --small S] [--protein-top T --protein P] [--changes] [--play]"_qs,
     Scenario::Setup::Window, runWindow});

} // namespace

} // namespace vaskbench
