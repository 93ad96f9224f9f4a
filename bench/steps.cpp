/*
 * Times and checks the running viewer through a Bench, sending it script commands or clicking the
 * form's buttons and returning the figures as JSON. A timed command goes out with a tag, its
 * recorded run is awaited by that tag, and the page's state is then read to see whether it worked.
 * Runs are cleared with takeRuns around the timed commands, and the viewer's spin, background and
 * loaded molecule carry over from one call to the next, so order matters. Most failures end the
 * program through die; the feature check reports them as false instead.
 */
#include "steps.h"

#include "sampling.h"
#include "stats.h"
#include "util.h"
#include "webbrowser.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPushButton>
#include <QQuickWindow>

#include <atomic>
#include <random>
#include <vector>

namespace vaskbench {

// The trace entries that match the sent tags, in order; each sent command
// is matched at most once and only by a later trace entry than the one before.
QJsonObject pickup(Bench& bench, int count, int minGapMs, int maxGapMs, unsigned seed)
{
    bench.evaluate(u"window.vaskTrace.length = 0; true"_qs);
    // The same seed gives the same gaps again, so two measurements can be compared. minGapMs must
    // not exceed maxGapMs, which the distribution requires.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(minGapMs, maxGapMs);
    std::vector<std::pair<double, double>> sent; // tag, host time
    // A watcher of our own on the same file sees the change when the
    // window's does: the first leg of the pick-up.
    QFileSystemWatcher watcher({QFileInfo(QString::fromLatin1("vaskcmd.js")).absoluteFilePath()});
    // 0 means no change seen yet. Only the first signal after a send is kept, as one write can
    // raise several.
    double changedAt = 0;
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, [&] {
        if (changedAt == 0)
            changedAt = epochMs();
    });
    std::vector<double> watcherDelays;
    for (int i = 0; i < count; ++i) {
        pause(gap(random));
        double at = 0;
        // Cleared just before the send, so a late signal from the previous command is not taken
        // for this one's.
        changedAt = 0;
        const QString tag = bench.send(u"rotate y 1"_qs, &at);
        sent.emplace_back(tag.toDouble(), at);
        // A change not signalled within a second adds no delay, but the command stays in the sent
        // list and can still be matched in the trace.
        if (waitFor([&] { return changedAt != 0; }, 1000, 0))
            watcherDelays.push_back(changedAt - at);
    }
    // Gives the last commands time to reach the trace before it is read once for all of them.
    pause(500);
    const QJsonArray trace = bench.evaluateJson(u"window.vaskTrace"_qs).toArray();
    std::vector<double> latencies;
    qsizetype next = 0;
    int missed = 0;
    for (const auto& [tag, at] : sent) {
        qsizetype found = -1;
        for (qsizetype k = next; k < trace.size(); ++k) {
            if (trace[k].toObject()[u"tag"_qs].toDouble() == tag) {
                found = k;
                break;
            }
        }
        // A miss leaves next where it was, so later commands can still match. With tags 1, 2, 3
        // sent and 1, 3 in the trace, 1 moves next to 1, 2 is counted as missed, and 3 is found at
        // index 1.
        if (found < 0) {
            ++missed;
            continue;
        }
        latencies.push_back(trace[found].toObject()[u"t"_qs].toDouble() - at);
        next = found + 1;
    }
    // The latency figures cover only the commands found in the trace; notRun says how many are
    // absent from them.
    QJsonObject out = toJson(stats(latencies));
    out[u"sent"_qs] = count;
    out[u"notRun"_qs] = missed;
    out[u"gapMs"_qs] = QJsonArray{minGapMs, maxGapMs};
    out[u"watcherMs"_qs] = toJson(stats(watcherDelays));
    bench.takeRuns();
    return out;
}

// Samples ten seconds of idle CPU with the spin off, then on, each after a two-second settling
// pause. The spin state read after each sample goes into the result, and the spin is switched off
// again at the end.
QJsonObject idlePair(Bench& bench)
{
    QJsonObject out;
    bench.form().Command5->click();
    pause(2000);
    double reads0 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    QJsonObject off = idleCpu(10000);
    double reads1 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    // vaskReads is a running count, so the difference is what was read during the sample: 120
    // before and 320 after gives 200.
    off[u"pageReads"_qs] = reads1 - reads0;
    off[u"spinning"_qs] = bench.state()[u"spinning"_qs].toBool();
    out[u"spinOff"_qs] = off;

    bench.form().Command4->click();
    if (!waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000))
        die(u"spin on did not take"_qs);
    pause(2000);
    reads0 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    QJsonObject on = idleCpu(10000);
    reads1 = bench.evaluate(u"window.vaskReads"_qs).toDouble();
    on[u"pageReads"_qs] = reads1 - reads0;
    on[u"spinning"_qs] = bench.state()[u"spinning"_qs].toBool();
    out[u"spinOn"_qs] = on;
    bench.form().Command5->click();
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);
    return out;
}

// Adds two memory figures to the caller's object. The first must be taken before caffeine is
// shown, and each follows three seconds of settling.
void pssBeforeAndWithCaffeine(Bench& bench, QJsonObject& out)
{
    pause(3000);
    out[u"pssStart"_qs] = pss(true);
    showCaffeine(bench);
    pause(3000);
    out[u"pssCaffeine"_qs] = pss(true);
}

void showCaffeine(Bench& bench)
{
    bench.form().Command3->click();
    if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000))
        die(u"caffeine did not load"_qs);
}

QJsonObject timedLoad(Bench& bench, const QString& path, int expectAtoms)
{
    return timedRun(bench, u"load \"%1\""_qs.arg(path), expectAtoms);
}

QJsonObject timedRun(Bench& bench, const QString& command, int expectAtoms, bool mayRefuse)
{
    bench.takeRuns();
    const double t0 = epochMs();
    const QString tag = bench.send(command);
    const QJsonObject run = bench.drawnRun(tag, 180000, 10);
    if (run.isEmpty())
        die(command + u" never finished"_qs);
    const QJsonObject s = bench.state();
    bench.takeRuns();
    if (s[u"atoms"_qs].toInt() != expectAtoms) {
        const QString why = u"%1 shows %2 atoms, status %3"_qs.arg(command)
                                .arg(s[u"atoms"_qs].toInt())
                                .arg(s[u"status"_qs].toString());
        if (!mayRefuse)
            die(why);
        return {{u"refused"_qs, s[u"status"_qs].toString()}};
    }
    // toFrameMs is when the pixels were there (see the recorder in
    // harness.cpp); toPageFrameMs the page's second animation frame, what
    // the rows timed before.
    return {{u"toFrameMs"_qs, run[u"frame"_qs].toDouble() - t0},
            {u"toScreenMs"_qs, run[u"screen"_qs].toDouble() - t0},
            {u"toPageFrameMs"_qs, run[u"paged"_qs].toDouble() - t0},
            {u"litPixels"_qs, run[u"litPixels"_qs]},
            {u"toDoneMs"_qs, run[u"done"_qs].toDouble() - t0},
            {u"pickupMs"_qs, run[u"start"_qs].toDouble() - t0}};
}

// Counts PDB atom records by their six-column names, hence the two spaces after ATOM. Every model
// in a file is counted, and a file that cannot be opened gives 0, just like one without atoms.
int atomsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("ATOM  ") || line.startsWith("HETATM"))
            ++n;
    return n;
}

QJsonObject featureCheck(Bench& bench)
{
    QJsonObject s = bench.state();
    const bool webgl = s[u"webgl"_qs].toBool();
    bench.send(u"background white"_qs);
    const bool background =
        waitFor([&] { return bench.state()[u"background"_qs].toString() == u"#ffffff"; }, 5000);
    bench.send(u"spin on"_qs);
    waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000);
    // Taken once the spin has been waited for; a later view that differs shows the drawing really
    // turns, not just that the flag is set.
    const QJsonValue view = bench.state()[u"view"_qs];
    const bool turns = waitFor([&] { return bench.state()[u"view"_qs] != view; }, 5000);
    bench.send(u"spin off"_qs);
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);
    bench.send(u"background black"_qs);
    waitFor([&] { return bench.state()[u"background"_qs].toString() == u"#000000"; }, 5000);
    return {{u"webgl"_qs, webgl},
            {u"background"_qs, background},
            {u"spinTurnsView"_qs, turns},
            {u"ok"_qs, webgl && background && turns}};
}

namespace {

QJsonObject finishedRun(Bench& bench, const QString& tag, const QString& script)
{
    const QJsonObject run = bench.drawnRun(tag, 600000, 5);
    if (run.isEmpty())
        die(u"'%1' never finished"_qs.arg(script));
    bench.takeRuns();
    return run;
}

} // namespace

QJsonObject timedWrite(Bench& bench, const QString& what, const QString& script,
                       const QString& file, int runs)
{
    std::vector<double> done, frame, stall;
    QString status;
    for (int i = 0; i < runs; ++i) {
        // With the old file gone, the check below proves that this run wrote one.
        QFile::remove(file);
        bench.takeRuns();
        // The meter spans sending and pick-up too, while doneMs and frameMs count from the page's
        // own start mark.
        StallMeter meter;
        const QJsonObject run = finishedRun(bench, bench.send(script), script);
        stall.push_back(meter.stop());
        done.push_back(run[u"done"_qs].toDouble() - run[u"start"_qs].toDouble());
        frame.push_back(run[u"frame"_qs].toDouble() - run[u"start"_qs].toDouble());
        const QJsonObject after = bench.state();
        status = after[u"status"_qs].toString();
        if (after[u"failed"_qs].toBool() || !status.startsWith(u"saved "_qs))
            die(u"'%1' failed: %2"_qs.arg(script, status));
        if (!QFileInfo(file).isFile())
            die(u"'%1' said %2 but wrote no %3"_qs.arg(script, status, file));
    }
    // Status and bytes describe the last run only; the timings cover all of them.
    return {{u"what"_qs, what},
            {u"script"_qs, script},
            {u"status"_qs, status},
            {u"runs"_qs, runs},
            {u"bytes"_qs, QFileInfo(file).size()},
            {u"doneMs"_qs, toJson(stats(done))},
            {u"frameMs"_qs, toJson(stats(frame))},
            {u"hostStallMs"_qs, toJson(stats(stall))}};
}

QJsonObject framesOver(Bench& bench, int ms)
{
    // Frames the viewer's window put on the screen: a frame the page drew
    // but the window never showed was not seen. Counted on the render
    // thread, where Qt Quick swaps.
    std::atomic<int> swaps{0};
    auto* shown = qobject_cast<QQuickWindow*>(bench.form().WebBrowser2->viewerWindow());
    QMetaObject::Connection counting;
    // The direct connection runs the lambda on the render thread, hence the atomic. It refers to a
    // local counter, so it must be disconnected before this function returns.
    if (shown)
        counting = QObject::connect(
            shown, &QQuickWindow::frameSwapped, shown, [&swaps] { ++swaps; }, Qt::DirectConnection);
    const double frames0 = bench.state()[u"framesDrawn"_qs].toDouble();
    const double t0 = epochMs();
    QJsonObject cpu = idleCpu(ms);
    // Rates divide by the time measured, not by ms, as sampling may overrun what was asked.
    const double seconds = (epochMs() - t0) / 1000.0;
    const double frames1 = bench.state()[u"framesDrawn"_qs].toDouble();
    QObject::disconnect(counting);
    cpu[u"framesPerSecond"_qs] = (frames1 - frames0) / seconds;
    // -1 means there was no Qt Quick window to count on, as distinct from 0, a window that showed
    // nothing.
    cpu[u"paintsPerSecond"_qs] = shown ? swaps / seconds : -1.0;
    return cpu;
}

namespace {

// The run of `tag` once the page has drawn after it.
QJsonObject drawnScriptRun(Bench& bench, const QString& tag, const QString& script)
{
    const QJsonObject run = bench.drawnRun(tag, 180000, 5);
    if (run.isEmpty())
        die(u"'%1' never finished"_qs.arg(script));
    bench.takeRuns();
    return run;
}

} // namespace

// `script` timed `runs` times from the page starting it to its work done
// and to the frame after; `before` is sent (untimed) ahead of each run.
QJsonObject timedScript(Bench& bench, const QString& script, int runs, const QString& before)
{
    std::vector<double> done, frame;
    QString status;
    for (int i = 0; i < runs; ++i) {
        // Waits until the preparing script has been drawn, so its work does not fall into the
        // timed run.
        if (!before.isEmpty())
            drawnScriptRun(bench, bench.send(before), before);
        bench.takeRuns();
        const QJsonObject run = drawnScriptRun(bench, bench.send(script), script);
        done.push_back(run[u"done"_qs].toDouble() - run[u"start"_qs].toDouble());
        frame.push_back(run[u"frame"_qs].toDouble() - run[u"start"_qs].toDouble());
        const QJsonObject after = bench.state();
        status = after[u"status"_qs].toString();
        // An error may follow the reports of what ran before it.
        if (after[u"failed"_qs].toBool() || status.startsWith(u"error:"_qs))
            die(u"'%1' failed: %2"_qs.arg(script, status));
    }
    return {{u"script"_qs, script},
            {u"status"_qs, status},
            {u"runs"_qs, runs},
            {u"doneMs"_qs, toJson(stats(done))},
            {u"frameMs"_qs, toJson(stats(frame))}};
}

} // namespace vaskbench
