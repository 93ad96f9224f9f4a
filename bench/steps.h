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

// Program CPU over `ms` (as idleCpu), with the frames the page drew and
// the frames the viewer's window put on the screen a second meanwhile.
QJsonObject framesOver(Bench& bench, int ms);

// Sends `load FILE` and waits for the page to have drawn the result.
// PSS once the page has settled, then again with caffeine loaded by its
// button: "pssStart" and "pssCaffeine" in `out`.
void pssBeforeAndWithCaffeine(Bench& bench, QJsonObject& out);

// Shows caffeine by its button, and waits until it is shown.
void showCaffeine(Bench& bench);

QJsonObject timedLoad(Bench& bench, const QString& path, int expectAtoms);
// The same for any statement that shows expectAtoms atoms (a load, a
// fetch), timed to the screen; where the page then shows other than
// expectAtoms atoms, the bench stops, or with mayRefuse the answer is
// {refused: the status strip}.
QJsonObject timedRun(Bench& bench, const QString& command, int expectAtoms, bool mayRefuse = false);

// `script` timed `runs` times from the page starting it to its work done
// (its promise) and to the frame after; `before` is sent (untimed) ahead of
// each run. The bench stops where a run never finishes or fails.
QJsonObject timedScript(Bench& bench, const QString& script, int runs,
                        const QString& before = QString());

// `script` (which writes `file`) timed `runs` times, from the page starting
// it to the host's answer (the file is on disk then) and to the frame after;
// with the window's longest stall meanwhile, the file's size and the status.
QJsonObject timedWrite(Bench& bench, const QString& what, const QString& script,
                       const QString& file, int runs);

// Atoms (ATOM and HETATM records) in a PDB file; 0 when it cannot be read.
int atomsOf(const QString& path);

// Features a setting must keep: WebGL, a molecule, background, spin that
// turns the view, and commands that arrive.
QJsonObject featureCheck(Bench& bench);

} // namespace vaskbench
