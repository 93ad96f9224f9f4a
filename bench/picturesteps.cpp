/*
 * Times one picture in two halves that share no state: the page's half through a live Bench, the
 * host's half on a PNG already on disk. For the page, each smoothing way is run several times in a
 * row, and the step times the page reports are pooled by step name before being summarised. For
 * the host, the PNG is decoded once, then encoded and written again on each pass with a separate
 * clock reading for each part. All times are in milliseconds, and a failure on either side ends in
 * die rather than a partial result.
 */
#include "picturesteps.h"

#include "harness.h"
#include "outputfile.h"
#include "pngwriter.h"
#include "stats.h"
#include "util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>

#include <map>
#include <vector>

namespace vaskbench {

QJsonArray pictureWays(Bench& bench, int width, int height, int runs)
{
    struct Way
    {
        QString name;
        // Pasted unquoted into the call as its third argument, so it has to be a valid JavaScript
        // object literal.
        QString options; // vaskPictureSteps' options, as JSON
    };
    const Way ways[] = {
        {u"on the canvas, averaged on the GL"_qs, u"{\"onGl\": true}"_qs},
        {u"on the canvas, averaged in script"_qs, u"{\"onGl\": false}"_qs},
        {u"own framebuffer, averaged in script"_qs,
         u"{\"onGl\": false, \"ownFramebuffer\": true}"_qs},
        {u"own framebuffer, averaged by workers"_qs,
         u"{\"onGl\": false, \"ownFramebuffer\": true, \"workers\": true}"_qs},
        {u"multisampled at its size, 4 samples"_qs, u"{\"samples\": 4}"_qs},
        {u"multisampled at its size, 8 asked"_qs, u"{\"samples\": 8}"_qs},
    };
    QJsonArray out;
    for (const Way& way : ways) {
        // The map sorts by name, so this keeps the steps in the order the page first reported
        // them.
        std::vector<QString> order;
        std::map<QString, std::vector<double>> byStep;
        std::vector<double> totals;
        QJsonObject last;
        for (int i = 0; i < runs; ++i) {
            QJsonObject got =
                bench
                    .evaluateJson(
                        u"vaskPictureSteps(%1, %2, %3)"_qs.arg(width).arg(height).arg(way.options))
                    .toObject();
            // Averaged by workers: the answer comes later.
            if (got[u"pending"_qs].toBool()) {
                // The result of the wait is not looked at: each poll overwrites `got`, so after 60
                // s without an answer it is an empty object and the check below stops the run.
                waitFor(
                    [&] {
                        got = bench.evaluateJson(u"window.vaskPictureStepsDone"_qs).toObject();
                        return !got.isEmpty();
                    },
                    60000, 2);
            }
            if (got.isEmpty())
                die(u"the page drew no picture %1"_qs.arg(way.name));
            // A sum of the reported steps, not elapsed time: steps of 2, 3 and 5 ms give 10, and
            // polling delay stays out.
            double total = 0;
            for (const QJsonValue& s : got[u"steps"_qs].toArray()) {
                const QString step = s.toArray().at(0).toString();
                const double ms = s.toArray().at(1).toDouble();
                if (!byStep.count(step))
                    order.push_back(step);
                byStep[step].push_back(ms);
                total += ms;
            }
            totals.push_back(total);
            last = got;
        }
        QJsonArray steps;
        for (const QString& step : order) {
            QJsonObject s = toJson(stats(byStep[step]));
            s[u"step"_qs] = step;
            steps.append(s);
        }
        // The settings are what the page answered in the last run, which may differ from what was
        // asked.
        out.append(QJsonObject{{u"way"_qs, way.name},
                               {u"samples"_qs, last[u"samples"_qs]},
                               {u"factor"_qs, last[u"factor"_qs]},
                               {u"onGl"_qs, last[u"onGl"_qs]},
                               {u"lit"_qs, last[u"lit"_qs]},
                               {u"steps"_qs, steps},
                               {u"totalMs"_qs, toJson(stats(totals))}});
    }
    return out;
}

QJsonObject hostPictureSteps(const QString& workFolder, const QString& png, int runs)
{
    // Converting a null image gives a null image, so the one check below also covers a failed
    // load.
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        die(u"%1 cannot be read back"_qs.arg(png));
    std::vector<double> encode, write;
    QByteArray made;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        made = vask::encodePng(
            {image.constBits(), image.width(), image.height(), image.bytesPerLine()}, {});
        encode.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // A true result means the write failed.
        if (vask::writeOutputFile(workFolder, u"host-steps.png"_qs, made))
            die(u"host-steps.png could not be written"_qs);
        write.push_back(clock.nsecsElapsed() / 1e6);
    }
    QFile::remove(workFolder + u"/host-steps.png"_qs);
    return {{u"encodeMs"_qs, toJson(stats(encode))},
            {u"writeMs"_qs, toJson(stats(write))},
            {u"bytes"_qs, made.size()}};
}

} // namespace vaskbench
