// The movie encoders on their own: the program's encoder module
// (modules/vaskmovie.so, FFmpeg's libx264, libvpx-vp9, GIF and APNG encoders
// with the program's settings) fed a 10 s turn of 1920 × 1080 frames made
// here, with no engine and no page: what the encoder itself holds above
// this process before it was opened, at its most while the movie is made.
// This is the share of a movie's memory no change to the page or the
// engine can take away.
// The GIF and APNG encoders keep nothing past the frame before, so their
// most is reached within a few frames: they are given at most 60, which
// keeps the bench short (their frames take 0.2-0.5 s each here).
//   vaskbench encoders --out F [--seconds S]
#include "movieencoder.h"
#include "scenario.h"
#include "util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vaskbench {

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 30;

double ownPssMb()
{
    QFile rollup(u"/proc/self/smaps_rollup"_qs);
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// A frame like a movie's: shaded balls on black, turned by `turn` (0..1)
// about the vertical axis, so the encoder sees motion as it would.
void drawFrame(std::vector<uchar>& rgba, double turn)
{
    std::fill(rgba.begin(), rgba.end(), uchar(0));
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    constexpr int kBalls = 400;
    for (int b = 0; b < kBalls; ++b) {
        // A helix of balls, as a protein's backbone roughly lies.
        const double t = double(b) / kBalls;
        const double angle = 2 * M_PI * (t * 7 + turn);
        const double x = 0.5 + 0.3 * std::cos(angle), z = std::sin(angle);
        const double y = 0.1 + 0.8 * t;
        const int r = int(18 + 8 * (z + 1));
        const int cx = int(x * kWidth), cy = int(y * kHeight);
        const uchar colour[3] = {uchar(90 + 160 * t), uchar(200 - 120 * t), uchar(120 + 100 * z)};
        for (int dy = -r; dy <= r; ++dy) {
            const int py = cy + dy;
            if (py < 0 || py >= kHeight)
                continue;
            for (int dx = -r; dx <= r; ++dx) {
                const int px = cx + dx;
                const double d2 = double(dx * dx + dy * dy) / (r * r);
                if (px < 0 || px >= kWidth || d2 > 1)
                    continue;
                const double shade = std::sqrt(1 - d2);
                uchar* p = &rgba[(size_t(py) * kWidth + px) * 4];
                for (int c = 0; c < 3; ++c)
                    p[c] = uchar(colour[c] * (0.3 + 0.7 * shade));
            }
        }
    }
}

QJsonObject encodeOne(vask::MovieFormat format, const QString& what, int frames)
{
    QTemporaryFile file;
    if (!file.open())
        die(u"cannot make a temporary file for the %1 movie"_qs.arg(what));
    std::vector<uchar> rgba(size_t(kWidth) * kHeight * 4);
    const double before = ownPssMb();
    double most = before;
    QElapsedTimer clock;
    clock.start();
    {
        vask::MovieEncoder encoder;
        if (auto error = encoder.open(file.handle(), format, kWidth, kHeight, kFps))
            die(u"the %1 encoder did not open: %2"_qs.arg(what, *error));
        // A GIF's palette is chosen from frames spread over the movie first,
        // as the program hands them.
        if (format == vask::MovieFormat::Gif) {
            for (int k = 0; k < 12; ++k) {
                drawFrame(rgba, double(k) / 12);
                if (auto error = encoder.addSample(rgba.data(), kWidth * 4))
                    die(error.value());
            }
        }
        for (int i = 0; i < frames; ++i) {
            drawFrame(rgba, double(i) / frames);
            if (auto error = encoder.addFrame(rgba.data(), kWidth * 4))
                die(u"the %1 encoder failed at frame %2: %3"_qs.arg(what).arg(i).arg(*error));
            most = std::max(most, ownPssMb());
        }
        if (auto error = encoder.finish())
            die(u"the %1 encoder did not finish: %2"_qs.arg(what, *error));
        most = std::max(most, ownPssMb());
    }
    return {{u"format"_qs, what},
            {u"frames"_qs, frames},
            {u"ownMb"_qs, most - before},
            {u"seconds"_qs, double(clock.nsecsElapsed()) / 1e9},
            {u"bytes"_qs, file.size()}};
}

QJsonObject runEncoders(const ScenarioArgs& args)
{
    const QString secondsText = args.option(u"--seconds"_qs);
    const int seconds = secondsText.isEmpty() ? 10 : secondsText.toInt();
    const int frames = int(seconds * kFps);
    QJsonArray all;
    // The first encoder made loads the module; loaded before any figure is
    // taken, its libraries are not counted as any one encoder's.
    {
        vask::MovieEncoder warm;
    }
    all.append(encodeOne(vask::MovieFormat::Mp4, u"mp4"_qs, frames));
    all.append(encodeOne(vask::MovieFormat::WebM, u"webm"_qs, frames));
    all.append(encodeOne(vask::MovieFormat::Gif, u"gif"_qs, std::min(frames, 60)));
    all.append(encodeOne(vask::MovieFormat::Apng, u"png"_qs, std::min(frames, 60)));
    return {{u"width"_qs, kWidth},
            {u"height"_qs, kHeight},
            {u"seconds"_qs, seconds},
            {u"encoders"_qs, all}};
}

const bool registered =
    registerScenario({u"encoders"_qs, u"[--seconds S]"_qs, Scenario::Setup::CoreOnly, runEncoders});

} // namespace

} // namespace vaskbench
