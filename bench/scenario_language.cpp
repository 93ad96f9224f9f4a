// What the viewer language costs in the page, drawing included: counts on
// 100,000 atoms (the selection language in its real setting), colouring
// them and the redraw, labels on 1,000 atoms, a surface on a 5,000-atom
// protein. bench/run writes both structures with bench/molecules.mjs.
//   vaskbench language --big FILE --small FILE --out F [--runs N]
#include "harness.h"
#include "scenario.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <vector>

namespace vaskbench {

namespace {

// Both structures go through one Bench: the big one is loaded and its statements timed, then the
// small one for the surfaces. Each timing is tagged with the atom count of the structure it ran
// on, and all end up in one JSON object.
QJsonObject runLanguage(const ScenarioArgs& args)
{
    const QString big = QFileInfo(args.option(u"--big"_qs)).absoluteFilePath();
    const QString small = QFileInfo(args.option(u"--small"_qs)).absoluteFilePath();
    const QString runsText = args.option(u"--runs"_qs);
    // Left out, --runs means 7, and the two count statements below, which take three times as
    // many, then get 21.
    const int runs = runsText.isEmpty() ? 7 : runsText.toInt();
    if (!QFileInfo(big).isFile() || !QFileInfo(small).isFile())
        die(u"language needs --big FILE and --small FILE"_qs);

    Bench bench;
    QJsonObject out;
    QJsonArray cases;
    pause(2000);
    // Counts PDB coordinate records by their first six columns, hence the two spaces padding ATOM.
    // A file that cannot be opened counts as 0.
    const auto atomsOf = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("ATOM  ") || line.startsWith("HETATM"))
                ++n;
        return n;
    };
    const int bigAtoms = atomsOf(big);
    out[u"bigAtoms"_qs] = bigAtoms;
    out[u"bigLoad"_qs] = timedLoad(bench, big, bigAtoms);
    const auto on = [](QJsonObject c, int atoms) {
        c[u"atoms"_qs] = atoms;
        return c;
    };
    cases.append(on(timedScript(bench, u"count chain A and resi 10-20"_qs, runs * 3), bigAtoms));
    cases.append(
        on(timedScript(bench, u"count water within 5 of resi 100"_qs, runs * 3), bigAtoms));
    cases.append(on(timedScript(bench, u"color chain"_qs, runs), bigAtoms));
    cases.append(on(timedScript(bench, u"color red chain A"_qs, runs), bigAtoms));
    cases.append(on(timedScript(bench, u"color spectrum"_qs, runs), bigAtoms));
    // Both ends of 0-999 are included, which makes 1,000 atoms. This case and the next mirror each
    // other: the statement timed in one is the last argument of the other.
    cases.append(on(timedScript(bench, u"label index 0-999"_qs, runs, u"label off"_qs), bigAtoms));
    cases.append(on(timedScript(bench, u"label off"_qs, runs, u"label index 0-999"_qs), bigAtoms));

    // The cases for the big structure must stay above this load, since those below are tagged with
    // smallAtoms.
    const int smallAtoms = atomsOf(small);
    out[u"smallAtoms"_qs] = smallAtoms;
    out[u"smallLoad"_qs] = timedLoad(bench, small, smallAtoms);
    cases.append(on(timedScript(bench, u"show surface"_qs, runs, u"hide surface"_qs), smallAtoms));
    cases.append(on(timedScript(bench, u"show surface protein within 8 of resi 100"_qs, runs,
                                u"hide surface"_qs),
                    smallAtoms));
    out[u"cases"_qs] = cases;
    out[u"drawing"_qs] = bench.state()[u"drawing"_qs];
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

// Initialising this constant is what makes the registration call, during static initialisation, so
// runLanguage needs no caller here.
const bool registered = registerScenario({u"language"_qs, u"--big FILE --small FILE [--runs N]"_qs,
                                          Scenario::Setup::Window, runLanguage});

} // namespace

} // namespace vaskbench
