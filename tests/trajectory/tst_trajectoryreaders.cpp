// The trajectory readers against MDAnalysis's reading of the same files
// (written by MDAnalysis from a multi-model PDB when the test starts), the
// frames' offsets and the walk's progress, and DCD layouts MDAnalysis does
// not write. Damaged and unfinished files: tst_trajectorydamage.cpp.
#include "bigendian.h"
#include "dcdwriter.h"
#include "trajectoryfixture.h"

#include <QFileInfo>

#include <cstring>

using namespace trajectorytest;

class TstTrajectoryReaders : public TrajectoryFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { makeTrajectories(); }

    void matchesMdanalysis_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("atoms");
        QTest::newRow("xtc") << u"md.xtc"_s << kSystemAtoms;
        QTest::newRow("trr") << u"md.trr"_s << kSystemAtoms;
        QTest::newRow("dcd") << u"md.dcd"_s << kSystemAtoms;
        QTest::newRow("netcdf") << u"md.ncdf"_s << kSystemAtoms;
        QTest::newRow("netcdf, scale factor") << u"scaled.ncdf"_s << kSystemAtoms;
        // Read through the NetCDF library, not from the file's own records.
        QTest::newRow("netcdf-4") << u"hdf5.ncdf"_s << kSystemAtoms;
        // Coordinates 180,000 Å apart: XTC's integers need more than 24 bits.
        QTest::newRow("xtc, wide") << u"wide.xtc"_s << 20;
        // Nine atoms or fewer are kept as plain floats.
        QTest::newRow("xtc, five atoms") << u"tiny.xtc"_s << 5;
    }

    void matchesMdanalysis()
    {
        QFETCH(QString, name);
        QFETCH(int, atoms);
        QString error;
        auto reader = opened(path(name), &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(reader->atoms(), atoms);
        const auto expected = reference(name, atoms);
        QCOMPARE(int(expected.size()), kFrames);
        compareFrames(*reader, expected, 1e-5f);
        QCOMPARE(reader->notes().leftoverBytes, 0);
        QVERIFY(reader->notes().damaged.isEmpty());
        QVERIFY(reader->notes().note.isEmpty());
        // Read again out of order: nothing of one frame stays for the next,
        // so the first frame comes back bit for bit as read in order (a
        // scaled file's floats need not equal MDAnalysis's bit for bit).
        std::vector<float> inOrder(std::size_t(atoms) * 3), first(inOrder.size()),
            last(inOrder.size());
        QVERIFY(!reader->read(0, inOrder.data()));
        QVERIFY(!reader->read(kFrames - 1, last.data()));
        QVERIFY(!reader->read(0, first.data()));
        QCOMPARE(first, inOrder);
        QVERIFY(first != last);
    }

    // Big-endian floats turned around four at a time with a tail of one to
    // three, into another buffer or over themselves, times the scale factor.
    void bigEndianFloats_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<float>("scale");
        for (const int count : {0, 1, 3, 4, 5, 7, 8, 13})
            for (const bool inPlace : {false, true})
                QTest::addRow("%d, %s", count, inPlace ? "in place" : "apart")
                    << count << inPlace << (count % 2 ? 0.1f : 1.0f);
    }

    void bigEndianFloats()
    {
        QFETCH(int, count);
        QFETCH(bool, inPlace);
        QFETCH(float, scale);
        std::vector<float> want(std::size_t(count) + 1, -7.0f);
        std::vector<unsigned char> bytes(4 * want.size());
        for (int k = 0; k < count; ++k) {
            const float value = 1.5f * float(k) - 3.25f + 1e-3f * float(k * k);
            qToBigEndian(value, bytes.data() + 4 * k);
            want[std::size_t(k)] = value * scale;
        }
        std::vector<float> out(want.size(), -7.0f);
        float* into = out.data();
        if (inPlace) {
            std::memcpy(into, bytes.data(), 4 * std::size_t(count));
            vask::trajectory::bigEndianFloats(reinterpret_cast<unsigned char*>(into), into, count,
                                              scale);
        } else {
            vask::trajectory::bigEndianFloats(bytes.data(), into, count, scale);
        }
        // The float after the last is the caller's, untouched.
        QCOMPARE(out, want);
    }

    // The frames are found where MDAnalysis finds them.
    void indexMatchesMdanalysis_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("xtc") << u"md.xtc"_s;
        QTest::newRow("trr") << u"md.trr"_s;
        QTest::newRow("xtc, wide") << u"wide.xtc"_s;
    }

    void indexMatchesMdanalysis()
    {
        QFETCH(QString, name);
        auto reader = opened(path(name));
        QVERIFY(reader);
        const QList<qint64> expected = offsets(name);
        QCOMPARE(expected.size(), kFrames);
        QList<qint64> found;
        for (qint64 f = 0; f < reader->frames(); ++f)
            found << reader->frameStart(f);
        QCOMPARE(found, expected);
    }

    // The walk for the frames tells how far it is at each frame it finds,
    // against the file's size.
    void indexProgress_data() { indexMatchesMdanalysis_data(); }

    void indexProgress()
    {
        QFETCH(QString, name);
        QList<qint64> told;
        qint64 size = -1;
        auto result = vask::openTrajectory(path(name), [&](qint64 done, qint64 total) {
            told << done;
            size = total;
        });
        QVERIFY(std::holds_alternative<std::unique_ptr<vask::TrajectoryReader>>(result));
        QCOMPARE(told, offsets(name));
        QCOMPARE(size, QFileInfo(path(name)).size());
    }

    void dcdLayouts_data()
    {
        QTest::addColumn<bool>("big");
        QTest::addColumn<bool>("cell");
        QTest::addColumn<bool>("fixed");
        for (const bool big : {false, true})
            for (const bool cell : {false, true})
                for (const bool fixed : {false, true})
                    QTest::addRow("%s-endian, %s unit cell, %s fixed atoms", big ? "big" : "little",
                                  cell ? "with" : "no", fixed ? "with" : "no")
                        << big << cell << fixed;
    }

    void dcdLayouts()
    {
        QFETCH(bool, big);
        QFETCH(bool, cell);
        QFETCH(bool, fixed);
        auto frames = reference(u"md.dcd"_s, kSystemAtoms);
        DcdLayout layout{big, cell, {}, -1};
        // Fixed atoms scattered through the list, not only at its start.
        if (fixed)
            layout.fixed = {0, 1, 7, 40, 41, 42, 149};
        const QByteArray bytes = DcdWriter(layout).write(frames, kSystemAtoms);
        writeBytes(path(u"layout.dcd"_s), bytes);
        QString error;
        auto reader = opened(path(u"layout.dcd"_s), &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(reader->atoms(), kSystemAtoms);
        // A fixed atom stays where the first frame puts it.
        auto expected = frames;
        for (auto& frame : expected)
            for (const int a : layout.fixed)
                for (int d = 0; d < 3; ++d)
                    frame[std::size_t(3 * a + d)] = frames[0][std::size_t(3 * a + d)];
        if (fixed)
            QVERIFY(expected[3] != frames[3]);
        compareFrames(*reader, expected, 0);
    }

    // Files cut short or damaged: the frames that can be trusted are read,
    // and what is wrong is told with the frame and byte it happened at.
};

QTEST_GUILESS_MAIN(TstTrajectoryReaders)
#include "tst_trajectoryreaders.moc"
