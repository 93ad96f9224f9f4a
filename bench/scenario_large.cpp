// A large molecule (100,000 generated atoms unless told) from a click to
// its pixels on screen, three times, each from caffeine, with what the
// status strip says about it and the program's PSS 2 s and 8 s after each
// load. With --file it loads that file (of --atoms atoms) instead; with
// --may-refuse a file the page refuses is written down (refused: the status
// strip) rather than ending the bench.
//   vaskbench large --out F [--query Q] [--atoms N] [--file PATH] [--grab MS] [--may-refuse]
#include "harness.h"
#include "molecules.h"
#include "sampling.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include "webbrowser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <vector>

namespace vaskbench {

namespace {

// Pixels of the viewer that differ from its corner (the background), as the
// X server has them: what the user sees.
int litOnScreen(Bench& bench)
{
    WebBrowser* browser = bench.form().WebBrowser2;
    const QPoint corner = browser->mapToGlobal(QPoint(0, 0));
    const QImage view =
        browser->screen()
            ->grabWindow(0, corner.x(), corner.y(), browser->width(), browser->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    if (view.isNull())
        return -1;
    const QRgb back = view.pixel(0, 0);
    int lit = 0;
    for (int y = 0; y < view.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(view.constScanLine(y));
        for (int x = 0; x < view.width(); ++x) {
            const int d = std::abs(qRed(line[x]) - qRed(back)) +
                          std::abs(qGreen(line[x]) - qGreen(back)) +
                          std::abs(qBlue(line[x]) - qBlue(back));
            lit += d > 24;
        }
    }
    return lit;
}

// The check of the page's read-back against the screen itself (--grab):
// the screen grabbed over `ms` after the send, without asking the page
// anything (it is busy), and the first grab whose lit pixels are within 3 %
// of the last one's, the molecule's picture, taken as when it came.
QJsonObject grabbedLoad(Bench& bench, const QString& path, int ms)
{
    bench.takeRuns();
    const double t0 = epochMs();
    const QString tag = bench.send(u"load \"%1\""_qs.arg(path));
    std::vector<std::pair<double, int>> samples;
    while (epochMs() - t0 < ms) {
        samples.emplace_back(epochMs() - t0, litOnScreen(bench));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const QJsonObject run = bench.drawnRun(tag, 180000, 10);
    if (run.isEmpty())
        die(u"load of "_qs + path + u" never finished"_qs);
    const int last = samples.back().second;
    double seen = -1;
    for (const auto& [t, lit] : samples)
        if (std::abs(lit - last) <= last * 0.03) {
            seen = t;
            break;
        }
    bench.takeRuns();
    return {{u"grabMs"_qs, seen},
            {u"grabs"_qs, int(samples.size())},
            {u"grabLit"_qs, last},
            {u"toScreenMs"_qs, run[u"screen"_qs].toDouble() - t0},
            {u"toPageFrameMs"_qs, run[u"paged"_qs].toDouble() - t0},
            {u"litPixels"_qs, run[u"litPixels"_qs]}};
}

QJsonObject runLarge(const ScenarioArgs& args)
{
    const QString atomsText = args.option(u"--atoms"_qs);
    const int atoms = atomsText.isEmpty() ? 100000 : atomsText.toInt();
    const QString given = args.option(u"--file"_qs);
    const QString file = given.isEmpty() ? writeChains(atoms, u"chains%1.xyz"_qs.arg(atoms))
                                         : QFileInfo(given).absoluteFilePath();
    Bench bench(args.option(u"--query"_qs));
    QJsonObject out{{u"query"_qs, args.option(u"--query"_qs)},
                    {u"atoms"_qs, atoms},
                    {u"file"_qs, QFileInfo(file).fileName()},
                    {u"bytes"_qs, QFileInfo(file).size()},
                    {u"lpNumThreads"_qs, QString::fromLocal8Bit(qgetenv("LP_NUM_THREADS"))}};
    // For looking closer (not used by bench/run): script run once before the
    // loads, e.g. timing wrappers around 3Dmol's methods read back by --eval.
    if (!args.option(u"--before"_qs).isEmpty())
        bench.evaluate(args.option(u"--before"_qs));
    QJsonArray runs;
    std::vector<double> frames, screens, paged;
    const QString command = u"load \"%1\""_qs.arg(file);
    const bool mayRefuse = args.flag(u"--may-refuse"_qs);
    for (int i = 0; i < 3; ++i) {
        bench.form().Command3->click();
        if (!waitFor([&] { return bench.state()[u"atoms"_qs].toInt() == 24; }, 10000))
            die(u"caffeine did not load"_qs);
        pause(300);
        if (!args.option(u"--grab"_qs).isEmpty()) {
            runs.append(grabbedLoad(bench, file, args.option(u"--grab"_qs).toInt()));
            continue;
        }
        QJsonObject r = timedRun(bench, command, atoms, mayRefuse);
        if (r.contains(u"refused"_qs)) {
            // The same answer three times over says nothing more.
            out[u"refused"_qs] = r[u"refused"_qs];
            break;
        }
        r[u"status"_qs] = bench.state()[u"status"_qs];
        // What the molecule costs to hold once drawn, after the page's
        // garbage of reading it had time to go.
        pause(2000);
        r[u"pss"_qs] = pss();
        // V8 hands back the pages of the reading's garbage some seconds
        // after the page goes idle, not at once.
        pause(6000);
        r[u"pssSettled"_qs] = pss();
        if (!args.option(u"--eval"_qs).isEmpty())
            r[u"eval"_qs] = bench.evaluate(args.option(u"--eval"_qs)).toString();
        runs.append(r);
        frames.push_back(r[u"toFrameMs"_qs].toDouble());
        screens.push_back(r[u"toScreenMs"_qs].toDouble());
        paged.push_back(r[u"toPageFrameMs"_qs].toDouble());
    }
    if (frames.empty()) {
        out[u"runs"_qs] = runs;
        out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
        return out;
    }
    out[u"toFrameMs"_qs] = toJson(stats(frames));
    out[u"toScreenMs"_qs] = toJson(stats(screens));
    out[u"toPageFrameMs"_qs] = toJson(stats(paged));
    out[u"runs"_qs] = runs;
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"large"_qs, u"[--query Q] [--atoms N] [--file PATH] [--grab MS] [--may-refuse]"_qs,
     Scenario::Setup::Window, runLarge});

} // namespace

} // namespace vaskbench
