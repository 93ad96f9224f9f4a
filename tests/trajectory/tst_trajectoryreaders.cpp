// The trajectory readers against MDAnalysis's reading of the same files
// (written by MDAnalysis from a multi-model PDB when the test starts), DCD
// layouts MDAnalysis does not write, and damaged or unfinished files.
#include "bigendian.h"
#include "dcdwriter.h"
#include "trajectoryreader.h"
#include "xtccodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFrames = 6; // make_trajectories.py's FRAMES
constexpr int kSystemAtoms = 150;

std::unique_ptr<vask::TrajectoryReader> opened(const QString& path, QString* error = nullptr)
{
    auto result = vask::openTrajectory(path);
    if (auto* why = std::get_if<QString>(&result)) {
        if (error)
            *error = *why;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<vask::TrajectoryReader>>(result));
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void putBigEndian(QByteArray& bytes, qint64 at, std::int32_t value)
{
    qToBigEndian(value, bytes.data() + at);
}

} // namespace

class TstTrajectoryReaders : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // MDAnalysis's reading of `name`: frames of 3 × atoms floats.
    std::vector<std::vector<float>> reference(const QString& name, int atoms) const
    {
        const QByteArray raw = bytesOf(path(name + u".f32"_s));
        const qsizetype each = qsizetype(atoms) * 3;
        std::vector<std::vector<float>> frames;
        for (qsizetype at = 0; at + each * 4 <= raw.size(); at += each * 4) {
            std::vector<float> xyz(static_cast<std::size_t>(each));
            for (qsizetype k = 0; k < each; ++k)
                xyz[std::size_t(k)] = qFromLittleEndian<float>(raw.constData() + at + 4 * k);
            frames.push_back(std::move(xyz));
        }
        return frames;
    }

    QList<qint64> offsets(const QString& name) const
    {
        QList<qint64> out;
        for (const QByteArray& line : bytesOf(path(name + u".offsets"_s)).split('\n'))
            if (!line.isEmpty())
                out << line.toLongLong();
        return out;
    }

    // Every frame of the reader against the expected ones, to `tolerance`
    // plus a part of the size of the coordinate (float32 throughout).
    static void compareFrames(vask::TrajectoryReader& reader,
                              const std::vector<std::vector<float>>& expected, float tolerance)
    {
        QCOMPARE(reader.frames(), qint64(expected.size()));
        std::vector<float> xyz(std::size_t(reader.atoms()) * 3);
        for (qint64 f = 0; f < reader.frames(); ++f) {
            const auto error = reader.read(f, xyz.data());
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QCOMPARE(xyz.size(), expected[std::size_t(f)].size());
            for (std::size_t k = 0; k < xyz.size(); ++k) {
                const float want = expected[std::size_t(f)][k];
                if (std::abs(xyz[k] - want) > tolerance + 1e-6f * std::abs(want))
                    QFAIL(qPrintable(
                        u"frame %1, atom %2, axis %3: read %4, MDAnalysis %5"_s.arg(f + 1)
                            .arg(k / 3 + 1)
                            .arg(k % 3)
                            .arg(xyz[k])
                            .arg(want)));
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Debian's own Python, where Debian's MDAnalysis is, whatever python3
        // comes first on the path.
        const QString python =
            QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
        QProcess make;
        make.start(python, {QStringLiteral(VASK_MAKE_TRAJECTORIES), m_dir.path()});
        QVERIFY(make.waitForFinished(120000));
        QVERIFY2(
            make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
            qPrintable(u"MDAnalysis could not write the test trajectories (scripts/install-deps "
                       "installs python3-mdanalysis): "_s +
                       QString::fromLocal8Bit(make.readAllStandardError())));
    }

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
        // Read again out of order: nothing of one frame stays for the next.
        std::vector<float> first(std::size_t(atoms) * 3), last(first.size());
        QVERIFY(!reader->read(kFrames - 1, last.data()));
        QVERIFY(!reader->read(0, first.data()));
        QCOMPARE(first, expected.front());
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
    void badInput_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<std::function<void(QByteArray&, const QList<qint64>&)>>("spoil");
        QTest::addColumn<int>("frames");
        QTest::addColumn<qint64>("leftover");
        // Words of the damage told, with %1 for the start of the damaged
        // frame, or empty for none.
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<int>("damagedFrame");
        QTest::addColumn<QString>("note");
        using Spoil = std::function<void(QByteArray&, const QList<qint64>&)>;
        // DCD frames are all alike: the k-th (from 0) of six starts this far
        // before the end (a unit cell and three blocks of 150 floats).
        const qint64 dcdFrame = 56 + 3 * (8 + 4 * kSystemAtoms);
        const auto dcdStart = [=](const QByteArray& bytes, int k) {
            return bytes.size() - (kFrames - k) * dcdFrame;
        };

        QTest::newRow("xtc cut in its last frame")
            << u"md.xtc"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { b.truncate(o[5] + 100); }) << 5
            << qint64(100) << QString() << 0 << QString();
        QTest::newRow("xtc cut in the last frame's header")
            << u"md.xtc"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { b.truncate(o[5] + 60); }) << 5
            << qint64(60) << QString() << 0 << QString();
        QTest::newRow("trr cut in its last frame")
            << u"md.trr"_s
            << Spoil([](QByteArray& b, const QList<qint64>& o) { b.truncate(o[5] + 50); }) << 5
            << qint64(50) << QString() << 0 << QString();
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
                   putBigEndian(b, o[3] + 4, 0x7fffffff);
               })
            << 3 << qint64(0)
            << u"frame 4 (at byte %1) is damaged: its atom count (2147483647) is impossible"_s << 3
            << QString();
        QTest::newRow("xtc frame 2 of other atoms")
            << u"md.xtc"_s << Spoil([](QByteArray& b, const QList<qint64>& o) {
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
                   qToLittleEndian<std::int32_t>(0, b.data() + dcdStart(b, 2));
               })
            << 2 << qint64(0)
            << u"frame 3 (at byte %1) is damaged: its records are not framed as a DCD frame's are"_s
            << 2 << QString();
        QTest::newRow("dcd header claiming more frames")
            << u"md.dcd"_s << Spoil([](QByteArray& b, const QList<qint64>&) {
                   qToLittleEndian<std::int32_t>(11, b.data() + 8);
               })
            << kFrames << qint64(0) << QString() << 0
            << u"its header says 11 frames, the file holds 6"_s;
    }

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
            const qint64 at =
                source.endsWith(u".dcd"_s)
                    ? bytes.size() - (kFrames - damagedFrame) * (56 + 3 * (8 + 4 * kSystemAtoms))
                    : starts[damagedFrame];
            QCOMPARE(reader->notes().damaged, damaged.arg(at));
        }
        QCOMPARE(reader->notes().note, note);
        // The frames kept are the file's own, read as MDAnalysis read them.
        auto expected = reference(source, kSystemAtoms);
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
        QTest::newRow("two frames and a half short") << 2 * 1852 + 900 << 3;
    }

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
        QVERIFY(reader->notes().leftoverBytes < 2 * 1852);
        auto expected = reference(u"md.ncdf"_s, kSystemAtoms);
        expected.resize(std::size_t(frames));
        compareFrames(*reader, expected, 0);
    }

    // Packed coordinates that end early or lead outside the format are told,
    // never unpacked into a frame to draw.
    void xtcPackedDamage_data()
    {
        QTest::addColumn<std::function<void(vask::trajectory::XtcPacked&)>>("spoil");
        QTest::addColumn<QString>("reason");
        using Spoil = std::function<void(vask::trajectory::XtcPacked&)>;
        QTest::newRow("bytes cut to half") << Spoil([](auto& p) { p.size /= 2; })
                                           << u"its packed coordinates end before its atoms do"_s;
        QTest::newRow("no bytes") << Spoil([](auto& p) { p.size = 0; })
                                  << u"its packed coordinates end before its atoms do"_s;
        QTest::newRow("packing size out of range")
            << Spoil([](auto& p) { p.smallidx = 200; })
            << u"its packing size is out of the format's range"_s;
        QTest::newRow("precision zero") << Spoil([](auto& p) { p.precision = 0; })
                                        << u"its precision is not a positive number"_s;
        QTest::newRow("range backwards")
            << Spoil([](auto& p) { std::swap(p.minint[1], p.maxint[1]); })
            << u"its coordinate range runs backwards"_s;
    }

    void xtcPackedDamage()
    {
        QFETCH(std::function<void(vask::trajectory::XtcPacked&)>, spoil);
        QFETCH(QString, reason);
        const QByteArray bytes = bytesOf(path(u"md.xtc"_s));
        const qint64 at = offsets(u"md.xtc"_s)[2];
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        vask::trajectory::XtcPacked packed;
        packed.atoms = kSystemAtoms;
        packed.precision = qFromBigEndian<float>(p + 56);
        for (int d = 0; d < 3; ++d) {
            packed.minint[d] = qFromBigEndian<std::int32_t>(p + 60 + 4 * d);
            packed.maxint[d] = qFromBigEndian<std::int32_t>(p + 72 + 4 * d);
        }
        packed.smallidx = qFromBigEndian<std::int32_t>(p + 84);
        packed.bytes = p + 92;
        packed.size = qFromBigEndian<std::uint32_t>(p + 88);
        std::vector<float> xyz(3 * kSystemAtoms);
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
        QTest::newRow("missing") << u"missing.xtc"_s << QByteArray()
                                 << u"cannot read missing.xtc: there is no such file"_s;
        QTest::newRow("text as dcd")
            << u"text.dcd"_s
            << QByteArray("ATOM      1  CA  ALA A   1       1.000   2.000   3.000\n").repeated(3)
            << u"text.dcd is not a DCD file vask reads: it does not start with a DCD header record"_s;
        QTest::newRow("text as xtc")
            << u"text.xtc"_s << QByteArray(200, 'x')
            << u"text.xtc holds no whole XTC frame: frame 1 (at byte 0) is damaged: "
               "it does not start as an XTC frame does"_s;
        QTest::newRow("short dcd")
            << u"short.dcd"_s << QByteArray("T\0\0\0CORD", 8)
            << u"short.dcd is not a DCD file vask reads: it is shorter than a DCD header"_s;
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
        QCOMPARE(told, error);
    }
};

QTEST_GUILESS_MAIN(TstTrajectoryReaders)
#include "tst_trajectoryreaders.moc"
