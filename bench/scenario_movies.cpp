// What movies cost: a 6 s turn in each format at the viewer's size and at
// 1920 × 1080, on caffeine and on the README's pocket scene, timed from the
// page starting the statement to the host's answer (the file in place),
// with its size; then the memory of the whole program (host and engine,
// PSS) while a 60 s movie of 1920 × 1080 is made in each format, above what
// it held with the scene shown before.
//   vaskbench movies --protease FILE --out F [--runs N] [--long SECONDS] [--memory]
//     [--formats mp4,webm,gif,png]  (the long movies made, all four unless told)
#include "harness.h"
#include "sampling.h"
#include "scenario.h"
#include "steps.h"
#include "util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace vaskbench {

namespace {

// The README's pocket session, without its writing statements.
const QString kPocket = u"load %1\n"
                        "select lig ligand\n"
                        "select pocket byres (protein within 5 of lig)\n"
                        "hide everything; show stick pocket; show ball-and-stick lig\n"
                        "color element pocket; color yellow lig and elem C\n"
                        "zoom pocket\n"
                        "label pocket and name CA residue\n"
                        "measure lig and name O1, chain A and resi 25 and name OD1\n"_qs;

// The program's PSS (host and engine) sampled every 250 ms while `script`
// runs: its most, and how long the movie took. What the view itself holds
// is the PSS once a picture of the movie's size has been drawn (the
// viewer's drawing buffers at that size) and the page has settled.
QJsonObject memoryWhile(Bench& bench, const QString& script, const QString& file,
                        const QString& picture)
{
    QFile::remove(file);
    bench.takeRuns();
    if (bench.drawnRun(bench.send(picture), 120000, 5).isEmpty())
        die(u"'%1' never finished"_qs.arg(picture));
    bench.takeRuns();
    pause(3000);
    const QJsonObject beforeAll = pss();
    const double before = beforeAll[u"mb"_qs].toDouble();
    bench.takeRuns();
    QElapsedTimer clock;
    clock.start();
    const QString tag = bench.send(script);
    double most = before;
    QJsonObject mostByType;
    QJsonObject run;
    while (run.isEmpty()) {
        const QJsonObject now = pss();
        if (now[u"mb"_qs].toDouble() > most) {
            most = now[u"mb"_qs].toDouble();
            mostByType = now[u"byType"_qs].toObject();
        }
        run = bench.drawnRun(tag, 250, 5);
        if (clock.elapsed() > 1800000)
            die(u"'%1' never finished"_qs.arg(script));
    }
    bench.takeRuns();
    const QJsonObject after = bench.state();
    const QString status = after[u"status"_qs].toString();
    if (after[u"failed"_qs].toBool() || !status.startsWith(u"saved "_qs))
        die(u"'%1' failed: %2"_qs.arg(script, status));
    return {{u"script"_qs, script},
            {u"status"_qs, status},
            {u"beforeMb"_qs, before},
            {u"mostMb"_qs, most},
            {u"aboveMb"_qs, most - before},
            {u"mostByType"_qs, mostByType},
            {u"beforeByType"_qs, beforeAll[u"byType"_qs]},
            {u"seconds"_qs, (run[u"done"_qs].toDouble() - run[u"start"_qs].toDouble()) / 1000},
            {u"bytes"_qs, QFileInfo(file).size()}};
}

QJsonObject runMovies(const ScenarioArgs& args)
{
    const QString protease = QFileInfo(args.option(u"--protease"_qs)).absoluteFilePath();
    if (!QFileInfo(protease).isFile())
        die(u"movies needs --protease FILE"_qs);
    const QString runsText = args.option(u"--runs"_qs);
    const int runs = runsText.isEmpty() ? 3 : runsText.toInt();
    const QString longText = args.option(u"--long"_qs);
    const int longSeconds = longText.isEmpty() ? 60 : longText.toInt();
    const QString caffeine = QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_qs;

    Bench bench;
    QJsonObject out;
    QJsonArray cases;
    pause(2000);
    const QString here = QDir::current().absolutePath();
    const auto at = [&](const QString& name) { return here + u'/' + name; };
    const auto movie = [&](const QString& what, const QString& name, const QString& words,
                           int times) {
        cases.append(timedWrite(bench, what, (u"movie "_qs + name + u' ' + words).trimmed(),
                                at(name), times));
    };

    // --memory alone: only the memory of the long movies.
    const bool onlyMemory = args.flag(u"--memory"_qs);
    if (!onlyMemory)
        timedLoad(bench, caffeine, 24);
    if (!onlyMemory) {
        movie(u"caffeine, mp4"_qs, u"turn.mp4"_qs, {}, runs);
        movie(u"caffeine, webm"_qs, u"turn.webm"_qs, {}, 1);
        movie(u"caffeine, gif"_qs, u"turn.gif"_qs, {}, 1);
    }
    bench.takeRuns();
    if (bench.drawnRun(bench.send(kPocket.arg(protease)), 120000, 5).isEmpty())
        die(u"the pocket scene never came up"_qs);
    bench.takeRuns();
    if (!onlyMemory) {
        movie(u"pocket, mp4"_qs, u"pocket-turn.mp4"_qs, {}, runs);
        movie(u"pocket, webm"_qs, u"pocket-turn.webm"_qs, {}, 1);
        movie(u"pocket, gif"_qs, u"pocket-turn.gif"_qs, {}, 1);
        movie(u"pocket, animated png"_qs, u"pocket-turn.png"_qs, {}, 1);
        movie(u"pocket, mp4, 1920 × 1080"_qs, u"hd.mp4"_qs, u"1920 1080"_qs, 1);
        movie(u"pocket, webm, 1920 × 1080"_qs, u"hd.webm"_qs, u"1920 1080"_qs, 1);
        movie(u"pocket, gif, 1920 × 1080"_qs, u"hd.gif"_qs, u"1920 1080"_qs, 1);
    }
    out[u"cases"_qs] = cases;

    QJsonArray memory;
    const QString formats = args.option(u"--formats"_qs);
    for (const QString& format : formats.isEmpty()
                                     ? QStringList{u"mp4"_qs, u"webm"_qs, u"gif"_qs, u"png"_qs}
                                     : formats.split(u',')) {
        const QString name = u"long."_qs + format;
        QJsonObject m = memoryWhile(bench, u"movie %1 %2 1920 1080"_qs.arg(name).arg(longSeconds),
                                    at(name), u"png view.png 1920 1080"_qs);
        m[u"format"_qs] = format;
        memory.append(m);
        QFile::remove(at(name));
    }
    out[u"memory"_qs] = memory;
    out[u"longSeconds"_qs] = longSeconds;
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"viewer"_qs] =
        bench.evaluateJson(u"(function () { var c = document.querySelector('#viewer canvas'); "
                           "return [c.clientWidth, c.clientHeight]; })()"_qs);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"movies"_qs,
     u"--protease FILE [--runs N] [--long S] [--memory] [--formats mp4,webm,gif,png]"_qs,
     Scenario::Setup::Window, runMovies});

} // namespace

} // namespace vaskbench
