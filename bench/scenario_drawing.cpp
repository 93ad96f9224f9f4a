// What spinning costs: the program's CPU and the frames the page draws a
// second while caffeine spins, with PSS before and with caffeine, for one
// page configuration. bench/run runs it for vask as shipped and for the page
// on 3Dmol's defaults (--query quality=smooth), beside the bare engine; with
// --protein it spins that PDB drawn as cartoon instead of caffeine.
//   vaskbench drawing --out F [--query Q] [--spin-ms N] [--shot PNG] [--protein PDB]
#include "harness.h"
#include "sampling.h"
#include "scenario.h"
#include "steps.h"
#include "util.h"
#include "webbrowser.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace vaskbench {

namespace {

QJsonObject runDrawing(const ScenarioArgs& args)
{
    const QString spinMs = args.option(u"--spin-ms"_qs);
    const int ms = spinMs.isEmpty() ? 10000 : spinMs.toInt();
    Bench bench(args.option(u"--query"_qs));
    QJsonObject out;
    out[u"query"_qs] = args.option(u"--query"_qs);
    // As the engine got it: the user's value, or the one the program sets.
    out[u"lpNumThreads"_qs] = QString::fromLocal8Bit(qgetenv("LP_NUM_THREADS"));
    // For trying a setting the page has no option for (not used by bench/run).
    if (!args.option(u"--eval"_qs).isEmpty())
        out[u"eval"_qs] = bench.evaluate(args.option(u"--eval"_qs), 120000).toString();
    const QString protein = args.option(u"--protein"_qs);
    if (protein.isEmpty()) {
        pssBeforeAndWithCaffeine(bench, out);
    } else {
        // A protein is drawn by its ribbon: what a user spinning one sees.
        const QString path = QFileInfo(protein).absoluteFilePath();
        const int atoms = atomsOf(path);
        if (atoms == 0)
            die(u"drawing --protein: cannot read atoms from "_qs + path);
        pause(3000);
        out[u"pssStart"_qs] = pss();
        out[u"proteinAtoms"_qs] = atoms;
        out[u"proteinLoad"_qs] = timedLoad(bench, path, atoms);
        bench.takeRuns();
        const QString tag = bench.send(u"style cartoon"_qs);
        if (bench.drawnRun(tag, 60000, 10).isEmpty())
            die(u"style cartoon on "_qs + path + u" never finished"_qs);
        bench.takeRuns();
        out[u"proteinStatus"_qs] = bench.state()[u"status"_qs];
        pause(3000);
        out[u"pssProtein"_qs] = pss();
    }

    bench.form().Command4->click();
    if (!waitFor([&] { return bench.state()[u"spinning"_qs].toBool(); }, 5000))
        die(u"spin on did not take"_qs);
    pause(2000);
    out[u"spinOn"_qs] = framesOver(bench, ms);
    out[u"pssSpinning"_qs] = pss();
    bench.form().Command5->click();
    waitFor([&] { return !bench.state()[u"spinning"_qs].toBool(); }, 5000);

    const QString shot = args.option(u"--shot"_qs);
    if (!shot.isEmpty()) {
        // The same view in every configuration, still, for the eye to
        // compare edges (scripts/drawing-shots crops and enlarges it).
        bench.send(u"reset;background white"_qs);
        waitFor([&] { return bench.state()[u"background"_qs].toString() == u"#ffffff"; }, 5000);
        pause(1000);
        // A piece with a ring bond, an atom's outline and an oxygen, four
        // times enlarged pixel for pixel so the edges show as drawn.
        // From the screen: the page's own window is not in the widget's grab().
        WebBrowser* browser = bench.form().WebBrowser2;
        const QPoint corner = browser->mapToGlobal(QPoint(0, 0));
        const QImage view =
            browser->screen()
                ->grabWindow(0, corner.x(), corner.y(), browser->width(), browser->height())
                .toImage();
        const QImage piece = view.copy(150, 185, 100, 75);
        if (!piece.scaled(piece.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                 .save(shot))
            die(u"cannot write "_qs + shot);
    }

    const QJsonObject state = bench.state();
    out[u"drawing"_qs] = state[u"drawing"_qs];
    out[u"canvas"_qs] = bench.evaluateJson(
        u"(function () { var c = document.querySelector('#viewer canvas');"
        " return c ? { width: c.width, height: c.height, cssWidth: c.clientWidth,"
        " cssHeight: c.clientHeight } : null; })()"_qs);
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered =
    registerScenario({u"drawing"_qs, u"[--query Q] [--spin-ms N] [--shot PNG] [--protein PDB]"_qs,
                      Scenario::Setup::Window, runDrawing});

} // namespace

} // namespace vaskbench
