// The host's map reader against maps written by gemmi and numpy (every CCP4
// mode vask reads, both byte orders, three axis orders, a crystal's
// asymmetric unit, DX and cube files, Debian's real maps), with the
// statistics and symmetry expansion gemmi gives for the same files.
#include "ccp4reader.h"
#include "volumefile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace vask;

namespace {

// Gives either the volume or the reader's refusal as text, so callers must check which alternative
// is held before taking it. The path goes along with the open file because the name counts too:
// cases.json is refused for its name alone.
std::variant<Volume, QString> readPath(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open");
    return readVolume(file, path);
}

// Reads a file of bare 32-bit floats in this machine's byte order. A file that cannot be opened
// gives an empty vector, which then shows up as a size mismatch in compareValues().
std::vector<float> floats(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division rounds down, so one to three stray bytes at the end are dropped and the copy
    // below stays inside both buffers.
    std::vector<float> out(std::size_t(bytes.size() / 4));
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

// The tolerance is relative to b once b exceeds 1 in size, and absolute below that, so an expected
// 0 still works: with 1e-9, b = 30 allows 3e-8 and b = 0 allows 1e-9. A NaN on either side gives
// false.
bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}

// The values agree point by point, NaN where gemmi left a point empty.
void compareValues(const std::vector<float>& got, const std::vector<float>& want)
{
    // The sizes come first because the loop indexes want by got's length. A failure here or below
    // returns from this helper only: the test is marked failed, but its caller runs on.
    QCOMPARE(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN never equals itself, so a shared gap needs its own test. A NaN on one side only
        // falls through to the exact comparison and fails there.
        if (std::isnan(want[i]) && std::isnan(got[i]))
            continue;
        if (got[i] != want[i])
            QFAIL(qPrintable(
                QStringLiteral("point %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));
    }
}

// Parses the head of a reply: four bytes "VMAP", a 32-bit length in this machine's byte order,
// that many bytes of JSON, then the values. Without the mark the object is empty and valuesAt is
// left as it was.
QJsonObject replyHeader(const QByteArray& reply, qsizetype* valuesAt = nullptr)
{
    if (!reply.startsWith("VMAP"))
        return {};
    quint32 length;
    std::memcpy(&length, reply.constData() + 4, 4);
    if (valuesAt)
        *valuesAt = 8 + qsizetype(length);
    return QJsonDocument::fromJson(reply.mid(8, length)).object();
}

} // namespace

class TestVolume : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Filled once by initTestCase(), then turned into one row per map by readsAsGemmiDoes_data().
    QJsonArray m_cases;
    QString at(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Runs before every other slot, data functions included. If it fails, QtTest runs none of the
    // tests, which all need the files made here.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QProcess maker;
        // The script's error output goes straight to the test's own, so a Python traceback is seen
        // when the exit code is not 0.
        maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        maker.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VASK_MAKEMAPS), m_dir.path()});
        // Also false when Python could not be started at all, so this message does not always mean
        // that two minutes ran out.
        QVERIFY2(maker.waitForFinished(120000), "makemaps.py did not finish");
        QCOMPARE(maker.exitCode(), 0);
        QFile cases(at(QStringLiteral("cases.json")));
        QVERIFY(cases.open(QIODevice::ReadOnly));
        m_cases = QJsonDocument::fromJson(cases.readAll()).array();
        // JSON that does not parse gives an empty array as well, and the comparison with gemmi
        // would then have no rows.
        QVERIFY(!m_cases.isEmpty());
    }

    void readsAsGemmiDoes_data()
    {
        QTest::addColumn<QJsonObject>("expected");
        for (const auto& c : std::as_const(m_cases)) {
            const QJsonObject o = c.toObject();
            QTest::newRow(qPrintable(o[u"file"].toString().section(u'/', -1))) << o;
        }
    }
    void readsAsGemmiDoes()
    {
        QFETCH(QJsonObject, expected);
        const QString file = expected[u"file"].toString();
        // Maps outside the temporary directory are listed by absolute path; the generated ones are
        // listed by bare name.
        const auto read = readPath(file.startsWith(u'/') ? file : at(file));
        if (const auto* error = std::get_if<QString>(&read))
            QFAIL(qPrintable(*error));
        const Volume& v = std::get<Volume>(read);
        const QJsonArray grid = expected[u"grid"].toArray();
        const bool symmetry = expected[u"symmetry"].toBool();
        // With symmetry the volume is expanded beyond what the file stores, so the file's own grid
        // is compared through fileGrid instead of count.
        for (int a = 0; a < 3; ++a)
            QCOMPARE(symmetry ? v.fileGrid[a] : v.count[a], grid[a].toInt());
        // The file's own statistics, and gemmi's where gemmi reads the file.
        for (const char* source : {"stats", "gemmi"}) {
            // A source the case does not list comes back as an empty object and is skipped.
            const QJsonObject s = expected[QLatin1StringView(source)].toObject();
            if (s.isEmpty())
                continue;
            // Mean and sigma are sums whose last digits depend on how they are added up, hence the
            // looser tolerance. The extremes are picked from the values and held to QCOMPARE's
            // closer one.
            QVERIFY2(near(v.stats.mean, s[u"mean"].toDouble(), 1e-6), source);
            QVERIFY2(near(v.stats.sigma, s[u"sigma"].toDouble(), 1e-6), source);
            QCOMPARE(v.stats.min, s[u"min"].toDouble());
            QCOMPARE(v.stats.max, s[u"max"].toDouble());
        }
        if (symmetry) {
            // A crystal's map holds its whole cell, filled as gemmi's setup() does.
            QVERIFY(v.periodic);
            const QJsonArray cell = expected[u"cell"].toArray();
            for (int a = 0; a < 3; ++a)
                QCOMPARE(v.size[a], cell[a].toInt());
        } else {
            QVERIFY(!v.periodic);
            QCOMPARE(v.size, v.count);
        }
        compareValues(v.values, floats(at(expected[u"values"].toString())));

        // Where the points lie.
        if (expected.contains(u"start")) {
            // The CCP4 maps' cell is 24 × 25 × 32 Å sampled by their grid of
            // 12 × 10 × 8, starting at (-3, 2, 5).
            const Vec3 origin{-6, 5, 20}, step{2, 2.5, 4};
            // Steps are 24/12 = 2, 25/10 = 2.5 and 32/8 = 4 Å, so the start lies at -3 × 2 = -6, 2
            // × 2.5 = 5 and 5 × 4 = 20. The cell is right-angled, so each axis has only its
            // diagonal component.
            for (int a = 0; a < 3; ++a) {
                QVERIFY(near(v.origin[a], origin[a], 1e-9));
                for (int r = 0; r < 3; ++r)
                    QVERIFY(near(v.axes[a][r], a == r ? step[a] : 0, 1e-9));
            }
        }
        if (expected.contains(u"origin")) {
            const QJsonArray origin = expected[u"origin"].toArray();
            const QJsonArray step = expected[u"step"].toArray();
            for (int a = 0; a < 3; ++a) {
                QVERIFY(near(v.origin[a], origin[a].toDouble(), 1e-6));
                QVERIFY(near(v.axes[a][a], step[a].toDouble(), 1e-6));
            }
        }
    }

    // A crystal's map covers a molecule wherever it lies: the part around a
    // box one cell edge away is the part around the box itself.
    void crystalMapIsPeriodic()
    {
        const auto read = readPath(at(QStringLiteral("asu.ccp4")));
        QVERIFY(std::holds_alternative<Volume>(read));
        const Volume& v = std::get<Volume>(read);
        const Vec3 low{3.1, 4.2, 5.3}, high{12.0, 9.5, 11.0};
        const IndexRange here = rangeOf(v, low, high);
        // Two empty ranges would agree about everything below, and front() needs at least one
        // value.
        QVERIFY(here.points() > 0);
        // a = 30 Å, c = 40 Å.
        const IndexRange away =
            rangeOf(v, {low[0] - 30, low[1], low[2] + 40}, {high[0] - 30, high[1], high[2] + 40});
        QCOMPARE(away.size, here.size);
        const VolumePart a = cut(v, here), b = cut(v, away);
        compareValues(b.values, a.values);
        // compareValues() accepts NaN against NaN, so two parts full of gaps would match; a number
        // here rules that out.
        QVERIFY(!std::isnan(a.values.front()));
        // The cut keeps the place that was asked for: its origin is not folded back into the cell,
        // though its values are those of the first part.
        QVERIFY(near(b.origin[0], a.origin[0] - 30, 1e-9));
        QVERIFY(near(b.origin[2], a.origin[2] + 40, 1e-9));
        // The points cover the box.
        for (int r = 0; r < 3; ++r) {
            QVERIFY(a.origin[r] <= low[r]);
            QVERIFY(a.origin[r] + (a.size[r] - 1) * v.axes[r][r] >= high[r]);
        }
    }

    // A map that is only its box gives what of it meets the box asked for.
    void boxMapIsClipped_data()
    {
        QTest::addColumn<QString>("box");
        // Points expected along x, y and z. The box is low corner, then high corner, and the range
        // widens to the points enclosing it: for "inside", y from -1 to 0 takes -1.25, -0.5 and
        // 0.25, so three.
        QTest::addColumn<QList<int>>("size");
        // The DX field: 7 × 6 × 5 points from (1.5, -2, 3.25), 0.5, 0.75, 1 Å apart.
        QTest::newRow("inside") << QStringLiteral("2,-1,4,3,0,5") << QList<int>{3, 3, 3};
        // Below the map the range stops at its first point; above, x = 2.1 lies between 2.0 and
        // 2.5, so points 0 to 2 are kept.
        QTest::newRow("over an edge")
            << QStringLiteral("-10,-10,-10,2.1,-1.9,3.3") << QList<int>{3, 2, 2};
        // Missing the map altogether is no error: the reply has a size of zero and no values.
        QTest::newRow("outside") << QStringLiteral("50,50,50,60,60,60") << QList<int>{0, 0, 0};
        QTest::newRow("whole") << QString() << QList<int>{7, 6, 5};
    }
    void boxMapIsClipped()
    {
        QFETCH(QString, box);
        QFETCH(QList<int>, size);
        const QString path = at(QStringLiteral("field.dx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        VolumeStore store;
        const QByteArray reply = volumeResponse(store, file, path, file.size(), 1, box);
        qsizetype valuesAt = 0;
        const QJsonObject head = replyHeader(reply, &valuesAt);
        QVERIFY2(!head.contains(u"error"), qPrintable(head[u"error"].toString()));
        const QJsonArray got = head[u"size"].toArray();
        for (int a = 0; a < 3; ++a)
            QCOMPARE(got[a].toInt(), size[a]);
        // Floats can be viewed in place, without a copy, only from an offset that is a multiple of
        // four.
        QCOMPARE(valuesAt % 4, 0);
        QCOMPARE(reply.size() - valuesAt, qsizetype(4) * size[0] * size[1] * size[2]);
        // Grid and statistics describe the whole map whatever the box: even the "outside" row,
        // which gets no values, expects them.
        QCOMPARE(head[u"grid"].toArray(), (QJsonArray{7, 6, 5}));
        QVERIFY(head[u"stats"].toObject()[u"sigma"].toDouble() > 0);
        if (box.isEmpty()) {
            // The values sent are the file's, x fastest.
            const auto want = floats(at(QStringLiteral("field.f32")));
            std::vector<float> sent(want.size());
            std::memcpy(sent.data(), reply.constData() + valuesAt, sent.size() * 4);
            compareValues(sent, want);
        }
    }

    void refusals_data()
    {
        // The reason is matched as the start of the message, so a row may stop before details, as
        // "dx cut" does before the counts.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short")
            << "short.ccp4"
            << "it is cut short: its header says 12 × 10 × 8 points of 4 bytes";
        QTest::newRow("header cut") << "header.ccp4"
                                    << "it is cut short: a CCP4/MRC map starts with a header of "
                                       "1024 bytes, and the file has 500";
        QTest::newRow("zero cell") << "nocell.ccp4"
                                   << "its header gives a cell edge of 0 Å";
        QTest::newRow("mode") << "mode4.ccp4"
                              << "its values are in mode 4 (complex numbers of two 32-bit floats), "
                                 "which vask does not read";
        QTest::newRow("axis twice") << "twice.ccp4"
                                    << "its header names an axis twice";
        // This count does not fit in 32 bits, so it must be multiplied out in a wider type for the
        // limit to catch it.
        QTest::newRow("too large")
            << "huge.ccp4"
            << "it has 8,000,000,000 points, more than the 128,000,000 the viewer holds";
        QTest::newRow("not a map") << "text.ccp4"
                                   << "it is not a CCP4/MRC map";
        QTest::newRow("gzip cut") << "cut.ccp4.gz"
                                  << "it is cut short (its gzip data ends part-way)";
        QTest::newRow("dx cut") << "cut.dx"
                                << "it is cut short: it has";
        QTest::newRow("not a map name") << "cases.json"
                                        << "its name does not say it is a map";
    }
    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const auto read = readPath(at(file));
        QVERIFY(std::holds_alternative<QString>(read));
        const QString got = std::get<QString>(read);
        QVERIFY2(got.startsWith(reason), qPrintable(got));
        // The page is told the same in the reply's header.
        QFile opened(at(file));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        VolumeStore store;
        const QJsonObject head =
            replyHeader(volumeResponse(store, opened, at(file), opened.size(), 1, QString()));
        QCOMPARE(head[u"error"].toString(), got);
    }

    // A file changed since it was read is read again, not answered from memory.
    void changedFileIsReadAgain()
    {
        const QString path = at(QStringLiteral("changing.ccp4"));
        QVERIFY(QFile::copy(at(QStringLiteral("m2-le-123.ccp4")), path));
        // One store serves both requests; a new one for the second would have nothing remembered
        // and prove nothing.
        VolumeStore store;
        QFile first(path);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QVERIFY(!replyHeader(volumeResponse(store, first, path, first.size(), 1, {}))
                     .contains(u"error"));
        first.close();
        // QFile::copy() does not overwrite, so the old file has to go first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(at(QStringLiteral("m2-le-123.ccp4")), path));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        QVERIFY(cut.resize(cut.size() - 8));
        QVERIFY(cut.seek(0));
        // Both the size and the number after it differ from the first request, so this does not
        // show that either change alone would be enough. An answer from memory would carry no
        // error.
        const QJsonObject head = replyHeader(volumeResponse(store, cut, path, cut.size(), 2, {}));
        QVERIFY(head[u"error"].toString().startsWith(u"it is cut short"));
    }
};

QTEST_GUILESS_MAIN(TestVolume)
#include "tst_volume.moc"
