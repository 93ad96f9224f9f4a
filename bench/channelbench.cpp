// Cost of turning a script into the call line and rewriting the command file,
// at sizes from a typed line to a pasted file, without a window or a page.
//
// Usage: vask_channelbench OUT.json   (run in a scratch folder: it writes
// vaskcmd.js there)
#include "callline.h"
#include "commandfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Viewer statements with CR LF breaks, quotes and backslashes, so the escaper
// and the line-break rewrite both have work to do, as in a real pasted script.
QString makeScript(qsizetype bytes, std::mt19937& random)
{
    static const char* const pieces[] = {"rotate y 1\r\n",
                                         "echo \"a \\ b\"\r\n",
                                         "zoom 110\r\n",
                                         "background #203040\r\n",
                                         "load \"C:\\data\\mol 1.xyz\"\r\n",
                                         "spin on\r\n",
                                         "style stick\r\n"};
    QString script;
    script.reserve(bytes + 64);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    while (script.size() < bytes)
        script.append(QLatin1String(pieces[pick(random)]));
    script.truncate(bytes);
    return script;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }
    std::mt19937 random(20261221);
    const QString tag = QStringLiteral("0.1234567");
    const QString fileName = QString::fromLatin1(vask::commandFileName);

    QJsonArray sizes;
    for (const qsizetype kb : {1, 16, 64, 256, 1024, 4096}) {
        const QString script = makeScript(kb * 1024, random);
        // Enough repeats for the small sizes to rise above clock noise, and
        // at least five for the large ones, so a median means something.
        std::vector<double> lineTimes, writeTimes, bothTimes;
        std::vector<double> prepareTimes, escapeTimes, encodeTimes;
        const auto budget = Clock::now();
        int repeats = 0;
        while (repeats < 5 || (secondsSince(budget) < 0.4 && repeats < 20000)) {
            const auto t0 = Clock::now();
            const QString line = vask::callLine(script, tag);
            const auto t1 = Clock::now();
            const auto error = vask::writeCommandFile(fileName, line);
            const auto t2 = Clock::now();
            if (error) {
                std::fprintf(stderr, "%s\n", qPrintable(error->message()));
                return 1;
            }
            lineTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
            writeTimes.push_back(std::chrono::duration<double>(t2 - t1).count());
            bothTimes.push_back(std::chrono::duration<double>(t2 - t0).count());
            ++repeats;

            // Where the time goes, step by step, on the same input.
            const auto p0 = Clock::now();
            const QString prepared = vask::prepareScript(script);
            const auto p1 = Clock::now();
            const QString escaped = vask::escapeScript(prepared);
            const auto p2 = Clock::now();
            QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
            const QByteArray bytes = encoder.encode(line);
            const auto p3 = Clock::now();
            prepareTimes.push_back(std::chrono::duration<double>(p1 - p0).count());
            escapeTimes.push_back(std::chrono::duration<double>(p2 - p1).count());
            encodeTimes.push_back(std::chrono::duration<double>(p3 - p2).count());
        }
        // The file must hold the whole line: a benchmark of a writer that
        // drops data would be measuring nothing.
        QFile written(fileName);
        if (!written.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read back %s\n", qPrintable(fileName));
            return 1;
        }
        const QByteArray expected = vask::callLine(script, tag).toUtf8() + "\r\n";
        if (written.readAll() != expected) {
            std::fprintf(stderr, "the command file does not hold the %lld KB line\n",
                         static_cast<long long>(kb));
            return 1;
        }
        const double both = median(bothTimes);
        const double mb = double(script.size()) / (1024.0 * 1024.0);
        sizes.append(QJsonObject{
            {QStringLiteral("kb"), double(kb)},
            {QStringLiteral("scriptBytes"), double(script.size())},
            {QStringLiteral("lineBytes"), double(expected.size())},
            {QStringLiteral("repeats"), repeats},
            {QStringLiteral("callLineMs"), median(lineTimes) * 1e3},
            {QStringLiteral("writeMs"), median(writeTimes) * 1e3},
            {QStringLiteral("prepareMs"), median(prepareTimes) * 1e3},
            {QStringLiteral("escapeMs"), median(escapeTimes) * 1e3},
            {QStringLiteral("encodeMs"), median(encodeTimes) * 1e3},
            {QStringLiteral("totalMs"), both * 1e3},
            {QStringLiteral("usPerKb"), both * 1e6 / double(kb)},
            {QStringLiteral("mbPerS"), mb / both},
        });
    }

    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("sizes"), sizes}}).toJson());
    return 0;
}
