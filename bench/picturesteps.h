// Where the time of one smoothed picture goes: the page's part step by step
// (sized, drawn, averaged down, read back) for each way of smoothing it, and
// the host's part (PNG made, file written) timed apart on the same pixels.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace vaskbench {

class Bench;

// The page's steps of `png NAME width height` made each way (averaged
// on the GL, in script, multisampled with 4 and 8 samples), each `runs`
// times: [{ way, samples, factor, lit, steps: [{ step, median, min, max }],
// totalMs }].
QJsonArray pictureWays(Bench& bench, int width, int height, int runs);

// The host's part of the picture written at `png` (a PNG the host wrote):
// { encodeMs, writeMs } over `runs` times, of its pixels as the page hands
// them (RGBA, opaque).
QJsonObject hostPictureSteps(const QString& workFolder, const QString& png, int runs);

} // namespace vaskbench
