// Trajectory files cut short, damaged or not trajectories at all: the frames
// that can be trusted are read (against MDAnalysis's reading of the file
// before it was spoiled), and what is wrong is told in words.
#include "trajectoryfixture.h"
#include "xtccodec.h"

#include <QDir>

#include <functional>
#include <sys/stat.h>

using namespace trajectorytest;

// badInput and netcdfCutShort spoil copies under names of their own, so the trajectories made once
// stay whole as the source for later rows.
class TstTrajectoryDamage : public TrajectoryFixture
{
    Q_OBJECT

private slots:
    // Runs before the other tests; if the trajectories cannot be made, QTest runs none of them.
    void initTestCase() { makeTrajectories(); }

    void badInput_data()
    {
        QTest::addColumn<QString>("source");
        // Changes the file's bytes in place; the list gives the starts of the unspoiled file's
        // frames.
        QTest::addColumn<std::function<void(QByteArray&, const QList<qint64>&)>>("spoil");
        // Whole frames the reader must keep; it stops at the first damaged one, even when good
        // frames follow.
        QTest::addColumn<int>("frames");
        // Bytes of a last frame cut short. Where a frame is damaged instead, 0 is expected.
        QTest::addColumn<qint64>("leftover");
        // Words of the damage told, with %1 for the start of the damaged
        // frame, or empty for none.
        QTest::addColumn<QString>("damaged");
        // Counts from 0 as an index into the starts, while the message counts from 1. It is not
        // used where no damage is expected.
        QTest::addColumn<int>("damagedFrame");
        QTest::addColumn<QString>("note");
        using Spoil = std::function<void(QByteArray&, const QList<qint64>&)>;
        // DCD frames are all alike: the k-th (from 0) of six starts this far
        // before the end (a unit cell and three blocks of 150 floats).
        const qint64 dcdFrame = 56 + 3 * (8 + 4 * kSystemAtoms);
        // A frame takes 56 + 3 × 608 = 1880 bytes, so frame 2 starts 4 × 1880 = 7520 bytes before
        // the end. This holds only while the file has its full length.
        const auto dcdStart = [=](const QByteArray& bytes, int k) {
            return bytes.size() - (kFrames - k) * dcdFrame;
        };

        // The packed coordinates start 92 bytes into a frame, so a cut at 100 falls among them. A
        // cut is told as leftover bytes, not as damage.
        QTest::newRow("xtc cut in its last frame")
            << u"md.xtc"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { b.truncate(o[5] + 100); }) << 5
            << qint64(100) << QString() << 0 << QString();
        // 60 bytes reach just past the precision and stop before the coordinate range.
        QTest::newRow("xtc cut in the last frame's header")
            << u"md.xtc"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { b.truncate(o[5] + 60); }) << 5
            << qint64(60) << QString() << 0 << QString();
        QTest::newRow("trr cut in its last frame")
            << u"md.trr"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { b.truncate(o[5] + 50); }) << 5
            << qint64(50) << QString() << 0 << QString();
        // 1850 of the last frame's 1880 bytes are left. The header still counts 6 frames, so a
        // note is expected as well.
        QTest::newRow("dcd cut in its last frame")
            << u"md.dcd"_s << Spoil([](QByteArray& b, const QList<qint64>&) { b.chop(30); }) << 5
            << qint64(dcdFrame - 30) << QString() << 0
            << u"its header says 6 frames, the file holds 5"_s;
        QTest::newRow("xtc frame 3 of bad magic")
            << u"md.xtc"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { putBigEndian(b, o[2], 1234); })
            << 2 << qint64(0)
            << u"frame 3 (at byte %1) is damaged: it does not start as an XTC frame does"_s << 2
            << QString();
        QTest::newRow("xtc frame 4 of an impossible atom count")
            << u"md.xtc"_s << Spoil([](QByteArray& b, const QList<qint64>& o) {
                   // The atom count follows the 4-byte magic. This is the largest 32-bit value,
                   // and three coordinates for each atom would overflow 32 bits.
                   putBigEndian(b, o[3] + 4, 0x7fffffff);
               })
            << 3 << qint64(0)
            << u"frame 4 (at byte %1) is damaged: its atom count (2147483647) is impossible"_s << 3
            << QString();
        QTest::newRow("xtc frame 2 of other atoms")
            << u"md.xtc"_s << Spoil([](QByteArray& b, const QList<qint64>& o) {
                   // An XTC frame gives its atom count twice, at bytes 4 and 52. Both are changed
                   // so that the frame agrees with itself and only the comparison with earlier
                   // frames can tell.
                   putBigEndian(b, o[1] + 4, 149);
                   putBigEndian(b, o[1] + 52, 149);
               })
            << 1 << qint64(0)
            << u"frame 2 (at byte %1) is damaged: it has 149 atoms, the frames before it 150"_s << 1
            << QString();
        QTest::newRow("trr frame 3 of bad magic")
            << u"md.trr"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { putBigEndian(b, o[2], 7); }) << 2
            << qint64(0)
            << u"frame 3 (at byte %1) is damaged: it does not start as a TRR frame does"_s << 2
            << QString();
        QTest::newRow("dcd frame 3 misframed")
            << u"md.dcd"_s << Spoil([=](QByteArray& b, const QList<qint64>&) {
                   // This is the mark before the unit cell record, which should say 48. The lambda
                   // holds a copy of dcdStart, as it is called after this function has returned.
                   qToLittleEndian<std::int32_t>(0, b.data() + dcdStart(b, 2));
               })
            << 2 << qint64(0)
            << u"frame 3 (at byte %1) is damaged: its records are not framed as a DCD frame's are"_s
            << 2 << QString();
        QTest::newRow("dcd header claiming more frames")
            << u"md.dcd"_s << Spoil([](QByteArray& b, const QList<qint64>&) {
                   // The frame count lies at byte 8, after the record's mark and "CORD". No frame
                   // is touched, so all six are kept and only the note tells of it.
                   qToLittleEndian<std::int32_t>(11, b.data() + 8);
               })
            << kFrames << qint64(0) << QString() << 0
            << u"its header says 11 frames, the file holds 6"_s;
    }

    // Spoils a copy of the row's file, opens it and checks leftover, damage and note, then
    // compares the frames kept with MDAnalysis's reading of the unspoiled file.
    void badInput()
    {
        QFETCH(QString, source);
        QFETCH(std::function<void(QByteArray&, const QList<qint64>&)>, spoil);
        QFETCH(int, frames);
        QFETCH(qint64, leftover);
        QFETCH(QString, damaged);
        QFETCH(int, damagedFrame);
        QFETCH(QString, note);
        QByteArray bytes = bytesOf(path(source));
        QVERIFY(!bytes.isEmpty());
        const QList<qint64> starts = offsets(source);
        spoil(bytes, starts);
        // The extension is kept because files with an unknown one are refused, whatever they hold.
        const QString spoiled = path(u"spoiled."_s + source.section(u'.', -1));
        writeBytes(spoiled, bytes);

        QString error;
        auto reader = opened(spoiled, &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(reader->atoms(), kSystemAtoms);
        QCOMPARE(reader->notes().leftoverBytes, leftover);
        if (damaged.isEmpty()) {
            QCOMPARE(reader->notes().damaged, QString());
        } else {
            // DCD starts are counted back from the end, which works as the row with a damaged DCD
            // frame keeps the file's length. The other formats use the listed starts.
            const qint64 at =
                source.endsWith(u".dcd"_s)
                    ? bytes.size() - (kFrames - damagedFrame) * (56 + 3 * (8 + 4 * kSystemAtoms))
                    : starts[damagedFrame];
            QCOMPARE(reader->notes().damaged, damaged.arg(at));
        }
        QCOMPARE(reader->notes().note, note);
        // The frames kept are the file's own, read as MDAnalysis read them.
        auto expected = reference(source, kSystemAtoms);
        // Drops the lost frames from the reference; compareFrames then also checks that the reader
        // has exactly this many.
        expected.resize(std::size_t(frames));
        compareFrames(*reader, expected, 1e-5f);
    }

    // The NetCDF library reads what a file cut short lacks as zeros: only
    // the frames whose coordinates are all there are read.
    void netcdfCutShort_data()
    {
        // A record of MDAnalysis's: 150 atoms' coordinates (1,800 bytes), the
        // time and the unit cell (52).
        QTest::addColumn<int>("chop");
        QTest::addColumn<int>("frames");
        QTest::newRow("in the last frame") << 1000 << 5;
        // 4604 bytes take away two whole records and 900 bytes of a third, so three of the six
        // frames stay whole.
        QTest::newRow("two frames and a half short") << 2 * 1852 + 900 << 3;
    }

    // Cuts bytes off the end, where the records lie, and expects the whole frames before the cut
    // to read as they did.
    void netcdfCutShort()
    {
        QFETCH(int, chop);
        QFETCH(int, frames);
        QByteArray bytes = bytesOf(path(u"md.ncdf"_s));
        bytes.chop(chop);
        writeBytes(path(u"cut.ncdf"_s), bytes);
        QString error;
        auto reader = opened(path(u"cut.ncdf"_s), &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(reader->frames(), frames);
        QVERIFY(reader->notes().leftoverBytes > 0);
        // By the record size above, 852 or 952 bytes of the cut record are left; the test asks
        // only for some, and fewer than two records.
        QVERIFY(reader->notes().leftoverBytes < 2 * 1852);
        auto expected = reference(u"md.ncdf"_s, kSystemAtoms);
        expected.resize(std::size_t(frames));
        // Even with a tolerance of 0, compareFrames allows a millionth of each coordinate's size.
        compareFrames(*reader, expected, 0);
    }

    // Packed coordinates that end early or lead outside the format are told,
    // never unpacked into a frame to draw.
    void xtcPackedDamage_data()
    {
        QTest::addColumn<std::function<void(vask::trajectory::XtcPacked&)>>("spoil");
        QTest::addColumn<QString>("reason");
        using Spoil = std::function<void(vask::trajectory::XtcPacked&)>;
        // The size is halved but the atom count stays, so the bits run out midway through the
        // atoms.
        QTest::newRow("bytes cut to half") << Spoil([](auto& p) { p.size /= 2; })
                                           << u"its packed coordinates end before its atoms do"_s;
        QTest::newRow("no bytes") << Spoil([](auto& p) { p.size = 0; })
                                  << u"its packed coordinates end before its atoms do"_s;
        QTest::newRow("packing size out of range")
            << Spoil([](auto& p) { p.smallidx = 200; })
            << u"its packing size is out of the format's range"_s;
        // XTC stores coordinates as integers to be divided by the precision, so zero would give no
        // usable position.
        QTest::newRow("precision zero") << Spoil([](auto& p) { p.precision = 0; })
                                        << u"its precision is not a positive number"_s;
        // Only the y axis is swapped. The row relies on its lowest and highest values differing,
        // or the swap would change nothing.
        QTest::newRow("range backwards")
            << Spoil([](auto& p) { std::swap(p.minint[1], p.maxint[1]); })
            << u"its coordinate range runs backwards"_s;
    }

    // Takes the third frame's packed part out of the file by hand and gives it straight to
    // unpackXtc, first whole, then spoiled.
    void xtcPackedDamage()
    {
        QFETCH(std::function<void(vask::trajectory::XtcPacked&)>, spoil);
        QFETCH(QString, reason);
        const QByteArray bytes = bytesOf(path(u"md.xtc"_s));
        const qint64 at = offsets(u"md.xtc"_s)[2];
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        vask::trajectory::XtcPacked packed;
        packed.atoms = kSystemAtoms;
        // The fields are big-endian at fixed places in the frame: precision at 56, lowest values
        // at 60, highest at 72, packing size at 84, byte count at 88 and the packed bytes from 92.
        packed.precision = qFromBigEndian<float>(p + 56);
        for (int d = 0; d < 3; ++d) {
            packed.minint[d] = qFromBigEndian<std::int32_t>(p + 60 + 4 * d);
            packed.maxint[d] = qFromBigEndian<std::int32_t>(p + 72 + 4 * d);
        }
        packed.smallidx = qFromBigEndian<std::int32_t>(p + 84);
        // Points into the file's bytes, so they must outlive both calls of unpackXtc.
        packed.bytes = p + 92;
        packed.size = qFromBigEndian<std::uint32_t>(p + 88);
        std::vector<float> xyz(3 * kSystemAtoms);
        // The untouched frame must unpack first: this proves the offsets above right and leaves
        // the spoiling as the only cause of the later error.
        QVERIFY(!vask::trajectory::unpackXtc(packed, xyz.data()));
        spoil(packed);
        const auto error = vask::trajectory::unpackXtc(packed, xyz.data());
        QVERIFY(error);
        QCOMPARE(QString::fromStdString(*error), reason);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The missing, folder and fifo rows have no bytes, as unreadable() writes no file for
        // them.
        QTest::newRow("missing") << u"missing.xtc"_s << QByteArray()
                                 << u"cannot read missing.xtc: there is no such file"_s;
        // Three lines make 165 bytes, more than the 92 of a header record with its marks, so the
        // content is at fault and not the length.
        QTest::newRow("text as dcd")
            << u"text.dcd"_s
            << QByteArray("ATOM      1  CA  ALA A   1       1.000   2.000   3.000\n").repeated(3)
            << u"text.dcd is not a DCD file vask reads: it does not start with a DCD header record"_s;
        QTest::newRow("text as xtc")
            << u"text.xtc"_s << QByteArray(200, 'x')
            << u"text.xtc holds no whole XTC frame: frame 1 (at byte 0) is damaged: "
               "it does not start as an XTC frame does"_s;
        // The length is given because the text holds zero bytes and would otherwise end after "T".
        // "T" is 84, so these are the right first 8 bytes of a little-endian header, with the rest
        // lacking.
        QTest::newRow("short dcd")
            << u"short.dcd"_s << QByteArray("T\0\0\0CORD", 8)
            << u"short.dcd is not a DCD file vask reads: it is shorter than a DCD header"_s;
        // An empty file has no damaged frame to name, so the message ends without one.
        QTest::newRow("empty trr") << u"empty.trr"_s << QByteArray("")
                                   << u"empty.trr holds no whole TRR frame with positions"_s;
        QTest::newRow("text as netcdf")
            << u"text.nc"_s << QByteArray("not netcdf at all\n")
            << u"text.nc is not a NetCDF file vask reads (not NetCDF, or damaged)"_s;
        QTest::newRow("folder") << u"folder.dcd"_s << QByteArray()
                                << u"cannot read folder.dcd: it is a folder"_s;
        // Opened without waiting: a FIFO without a writer would block the open.
        QTest::newRow("fifo") << u"pipe.xtc"_s << QByteArray()
                              << u"cannot read pipe.xtc: it is not a regular file"_s;
        QTest::newRow("other extension")
            << u"md.pdb"_s << QByteArray("x")
            << u"md.pdb is not a trajectory vask reads (xtc, trr, dcd, nc or ncdf)"_s;
    }

    // Puts what the row names in place, a folder, a FIFO, nothing at all or a file with its bytes,
    // then expects no reader and exactly the row's message.
    void unreadable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        if (name == u"folder.dcd"_s)
            QVERIFY(QDir(m_dir.path()).mkpath(name));
        else if (name == u"pipe.xtc"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        else if (name != u"missing.xtc"_s)
            writeBytes(path(name), bytes);
        QString told;
        QVERIFY(!opened(path(name), &told));
        // Compared whole: the message gives the bare file name, though the full path was opened.
        QCOMPARE(told, error);
    }
};

// An application without a GUI is enough: the fixture runs a process, and nothing is drawn.
QTEST_GUILESS_MAIN(TstTrajectoryDamage)
#include "tst_trajectorydamage.moc"
