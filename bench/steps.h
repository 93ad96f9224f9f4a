// Measurements that more than one scenario makes on a Bench.
#pragma once

#include "harness.h"

#include <QJsonObject>

namespace vaskbench {

// Sends `count` `rotate y 1` commands with random gaps and times each from
// vaskScript returning to docmd starting in the page.
QJsonObject pickup(Bench& bench, int count, int minGapMs, int maxGapMs, unsigned seed);

// Program CPU over 10 s with spin off, then with spin on.
QJsonObject idlePair(Bench& bench);

// Sends `load FILE` and waits for the page to have drawn the result.
// PSS once the page has settled, then again with caffeine loaded by its
// button: "pssStart" and "pssCaffeine" in `out`.
void pssBeforeAndWithCaffeine(Bench& bench, QJsonObject& out);

// Shows caffeine by its button, and waits until it is shown.
void showCaffeine(Bench& bench);

QJsonObject timedLoad(Bench& bench, const QString& path, int expectAtoms);
// The same for any statement that shows expectAtoms atoms (fetch).
QJsonObject timedRun(Bench& bench, const QString& statement, int expectAtoms);

// Atoms (ATOM and HETATM records) in a PDB file; 0 when it cannot be read.
int atomsOf(const QString& path);

// Features a setting must keep: WebGL, a molecule, background, spin that
// turns the view, and commands that arrive.
QJsonObject featureCheck(Bench& bench);

} // namespace vaskbench
