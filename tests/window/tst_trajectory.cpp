// Trajectories in the real engine: the host's readers behind the page's
// reads, frames written into the molecule shown, played, and told when cut
// short. The files are written by MDAnalysis when the test starts, and the
// coordinates shown compared with MDAnalysis's reading of them.
#include "browserengine.h"
#include "moviereader.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "viewerpointer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Drives the page with script lines and compares the coordinates, pictures and picks it then gives
// with files a Python script writes once into a temporary folder. Before each test row init opens
// a new window; cleanup destroys it and fails the row if the window reported any message. Tests
// act through run and read back through shown, screenAt and the page's state, while reference
// supplies the expected numbers. Scripts count frames from 1 and reference from 0, hence the frame
// - 1 in the calls. The atom count below must match the files, because reference computes its byte
// offsets from it.
constexpr int kAtoms = 150;

// A file that can't be opened gives the same empty array as an empty file, so callers have to
// check the size before they index into it.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The most any channel of any pixel differs between two pictures of a size.
int largestDifference(const QImage& a, const QImage& b)
{
    // Pictures of unlike size count as 256, one more than two channels can differ, so a limit on
    // the difference can't let them through.
    if (a.size() != b.size())
        return 256;
    // Both are brought to 32 bits a pixel first, which is what makes reading a scan line as QRgb
    // values valid below.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // Takes the worst channel of the worst pixel, not an average, so one misplaced pixel
            // is enough: red 200 against 197 gives 3, already over the limit of 2 used below.
            // Alpha is left out.
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])),
                             std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return most;
}

// Three decimals, as in the status line of a pick, which is compared as text: 1.5 becomes 1.500.
QString fixed(double v)
{
    return QString::number(v, 'f', 3);
}

} // namespace

class TestTrajectory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls it once, whereas init and cleanup run around every data row, so all the
    // windows share the trajectories made here.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds the rows by name: a function runs once for each row that its namesake ending
    // in _data adds.
    void framesShownAreMdanalysisFrames_data();
    void framesShownAreMdanalysisFrames();
    void playMovesTheAtoms();
    void cutShortFileLoadsItsWholeFrames();
    void movieShowsEachFrameOnce();
    void frameMovedInPlaceLooksAsDrawnAnew_data();
    void frameMovedInPlaceLooksAsDrawnAnew();
    void clickPicksTheAtomWhereItNowIs();

private:
    QVariantMap run(const QString& script) { return m_page.run(script); }
    // MDAnalysis's coordinates of atom `atom` in frame `frame` (from 0).
    QList<double> reference(const QString& name, int frame, int atom) const;
    // Position of one atom as the page now holds it, or an empty list unless the selection matches
    // exactly one atom.
    QList<double> shown(int atom);
    // A running count kept by the page; tests compare it before and after a single frame command,
    // so earlier moves don't matter.
    int movedInPlace() { return m_page.state()[u"framesMovedInPlace"_s].toInt(); }
    // Where atom `index` stands in the viewer once the last line is drawn.
    QPoint screenAt(int index);

    QTemporaryDir m_workDir;
    // Handed to the form as a plain pointer, so it has to outlive the form: it is declared first
    // and therefore destroyed later.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
};

QList<double> TestTrajectory::reference(const QString& name, int frame, int atom) const
{
    const QByteArray raw = bytesOf(m_workDir.filePath(name + u".f32"_s));
    // Frames lie one after another, with three 4-byte floats for each atom. Frame 2, atom 77
    // starts at (2 * 150 + 77) * 12 = byte 4524.
    const qsizetype at = (qsizetype(frame) * kAtoms + atom) * 12;
    // A missing or short file yields an empty list instead of a read past its end.
    if (raw.size() < at + 12)
        return {};
    QList<double> out;
    for (int d = 0; d < 3; ++d)
        out << qFromLittleEndian<float>(raw.constData() + at + 4 * d);
    return out;
}

QList<double> TestTrajectory::shown(int atom)
{
    const QVariantList atoms =
        m_page.evaluate(u"vaskInterpreter.inspect('index %1')"_s.arg(atom)).toList();
    if (atoms.size() != 1)
        return {};
    const QVariantMap a = atoms[0].toMap();
    return {a[u"x"_s].toDouble(), a[u"y"_s].toDouble(), a[u"z"_s].toDouble()};
}

QPoint TestTrajectory::screenAt(int index)
{
    // Until the pending drawing is done the positions could still be those of the earlier frame.
    // Failure is told as (-1, -1), a point outside the viewer.
    if (!m_page.waitForState([](const QVariantMap& s) { return !s[u"drawPending"_s].toBool(); },
                             10000))
        return {-1, -1};
    const QVariantList xy =
        m_page.evaluate(u"vaskScreenPositions('index %1')[0]"_s.arg(index)).toList();
    if (xy.size() != 2)
        return {-1, -1};
    // Rounds to the nearest pixel, so 10.6 becomes 11 and a click lands as near the atom's middle
    // as it can.
    return QPointF(xy[0].toDouble(), xy[1].toDouble()).toPoint();
}

void TestTrajectory::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // The system's interpreter is taken where there is one; otherwise the bare name is looked up
    // along the PATH. Whichever is used has to have MDAnalysis.
    const QString python =
        QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
    QProcess make;
    make.start(python, {QStringLiteral(VASK_MAKE_TRAJECTORIES), m_workDir.path()});
    // Allows two minutes in place of QProcess's usual 30 seconds. An interpreter that can't be
    // started also ends here, as a false return.
    QVERIFY(make.waitForFinished(120000));
    QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
             qPrintable(u"MDAnalysis could not write the test trajectories: "_s +
                        QString::fromLocal8Bit(make.readAllStandardError())));
}

void TestTrajectory::init()
{
    // The old report may be replaced only because cleanup has already destroyed the form that
    // pointed to it.
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
}

void TestTrajectory::cleanup()
{
    // The form goes first, so that messages it reports while closing are in the list checked next.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestTrajectory::framesShownAreMdanalysisFrames_data()
{
    QTest::addColumn<QString>("topology");
    QTest::addColumn<QString>("trajectory");
    QTest::newRow("gro + xtc") << u"top.gro"_s << u"md.xtc"_s;
    QTest::newRow("pdb + trr") << u"top.pdb"_s << u"md.trr"_s;
    QTest::newRow("pdb + dcd") << u"top.pdb"_s << u"md.dcd"_s;
    QTest::newRow("gro + netcdf") << u"top.gro"_s << u"md.ncdf"_s;
}

void TestTrajectory::framesShownAreMdanalysisFrames()
{
    QFETCH(QString, topology);
    QFETCH(QString, trajectory);
    run(u"load %1"_s.arg(topology));
    // The second load adds frames to the molecule already there, so the models stay at one while
    // the frames become six.
    const QVariantMap loaded = run(u"load %1"_s.arg(trajectory));
    QCOMPARE(loaded[u"status"_s].toString(),
             u"%1: 6 frames onto %2 (150 atoms)"_s.arg(trajectory, topology));
    QCOMPARE(loaded[u"frames"_s].toInt(), 6);
    QCOMPARE(loaded[u"models"_s].toInt(), 1);
    // Jumps forward and then back, so a reader that can only step to the next frame fails. Atoms 0
    // and 1 are in the first water, 149 is the very last.
    for (const int frame : {1, 5, 2}) {
        QCOMPARE(run(u"frame %1"_s.arg(frame))[u"frame"_s].toInt(), frame);
        for (const int atom : {0, 1, 77, 149}) {
            const QList<double> want = reference(trajectory, frame - 1, atom);
            const QList<double> got = shown(atom);
            QCOMPARE(got.size(), 3);
            QCOMPARE(want.size(), 3);
            for (int d = 0; d < 3; ++d)
                QVERIFY2(std::abs(got[d] - want[d]) < 1e-4,
                         qPrintable(u"frame %1 atom %2: shown %3, MDAnalysis %4"_s.arg(frame)
                                        .arg(atom)
                                        .arg(got[d])
                                        .arg(want[d])));
        }
    }
    // measure sees the frame shown: a water's O–H is 0.96 Å in every frame
    // (to the format's precision), where atom 0 and 77 are far apart.
    const QString bond = run(u"measure index 0, index 1"_s)[u"status"_s].toString();
    QCOMPARE(bond, u"distance 0.96 Å"_s);
}

void TestTrajectory::playMovesTheAtoms()
{
    run(u"load top.gro; load md.xtc"_s);
    const QList<double> first = shown(100);
    QCOMPARE(run(u"play 30"_s)[u"playing"_s].toBool(), true);
    // It loops through all six frames: every frame is shown at some time.
    QSet<int> seen;
    // Polling may see one frame twice or miss another. The set ignores repeats, and a later loop
    // makes up for the misses.
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen.insert(m_page.state()[u"frame"_s].toInt());
            return seen.size() == 6;
        },
        20000));
    // Playing can stop on any frame, so the expected position is looked up for the frame the reply
    // names.
    const QVariantMap stopped = run(u"stop"_s);
    QCOMPARE(stopped[u"playing"_s].toBool(), false);
    const int frame = stopped[u"frame"_s].toInt();
    const QList<double> here = shown(100);
    const QList<double> want = reference(u"md.xtc"_s, frame - 1, 100);
    QCOMPARE(here.size(), 3);
    QVERIFY(std::abs(here[0] - want[0]) < 1e-4 && std::abs(here[2] - want[2]) < 1e-4);
    // On frame 1 the atom rightly stands where it was after loading, so a change is asked for on
    // the other frames alone.
    if (frame != 1)
        QVERIFY(here != first);
}

void TestTrajectory::cutShortFileLoadsItsWholeFrames()
{
    QByteArray bytes = bytesOf(m_workDir.filePath(u"md.xtc"_s));
    const QList<QByteArray> lines = bytesOf(m_workDir.filePath(u"md.xtc.offsets"_s)).split('\n');
    // One line a frame, giving where it starts: lines[5] is the sixth. Cutting 200 bytes after
    // that leaves five whole frames and the beginning of another.
    const qint64 last = lines[5].toLongLong();
    bytes.truncate(last + 200);
    QFile cut(m_workDir.filePath(u"writing.xtc"_s));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(bytes);
    cut.close();
    run(u"load top.gro"_s);
    const QVariantMap loaded = run(u"load writing.xtc"_s);
    QCOMPARE(
        loaded[u"status"_s].toString(),
        u"writing.xtc: 5 frames onto top.gro (150 atoms); 200 bytes after the last whole frame "
        "were left out (a frame not yet written whole)"_s);
    QCOMPARE(loaded[u"frames"_s].toInt(), 5);
}

void TestTrajectory::movieShowsEachFrameOnce()
{
    run(u"load top.gro"_s);
    // Frame 3 is neither end of the trajectory, so a movie that left the window on its first or
    // last frame would be noticed below.
    run(u"load md.xtc frames 1-6:1; style sphere; frame 3"_s);
    const QVariantMap made = run(u"movie md.mp4"_s);
    QVERIFY2(made[u"status"_s].toString().startsWith(u"saved md.mp4 (6 frames, "_s),
             qPrintable(made[u"status"_s].toString()));
    const MovieRead movie = readMovie(m_workDir.filePath(u"md.mp4"_s));
    QVERIFY2(movie.ok, qPrintable(movie.error));
    QCOMPARE(movie.frames, 6);
    // The atoms moved between the first frame and the last.
    QVERIFY(blockDifference(movie.first, movie.last, 4) > 40);
    // And the frame shown before is shown again.
    QCOMPARE(m_page.state()[u"frame"_s].toInt(), 3);
    // The frame number alone could be right while the atoms still stood in the movie's last frame,
    // so a coordinate is compared too; index 2 is frame 3.
    const QList<double> want = reference(u"md.xtc"_s, 2, 10);
    const QList<double> here = shown(10);
    QCOMPARE(here.size(), 3);
    QVERIFY(std::abs(here[0] - want[0]) < 1e-4);
}

void TestTrajectory::frameMovedInPlaceLooksAsDrawnAnew_data()
{
    QTest::addColumn<QString>("look");
    QTest::newRow("line") << u"line"_s;
    QTest::newRow("sphere") << u"sphere"_s;
    QTest::newRow("stick") << u"stick"_s;
}

// A frame written into the drawing where it stands gives the picture 3Dmol
// gives drawing the molecule anew from the same atoms.
void TestTrajectory::frameMovedInPlaceLooksAsDrawnAnew()
{
    QFETCH(QString, look);
    run(u"load top.gro; load md.xtc; style %1"_s.arg(look));
    QVERIFY(run(u"png first.png"_s)[u"status"_s].toString().startsWith(u"saved first.png"_s));
    const int before = movedInPlace();
    run(u"frame 5"_s);
    // Exactly one more shows that the frame was written into the existing drawing. Without it the
    // comparison below could be between two new drawings.
    QCOMPARE(movedInPlace(), before + 1);
    QVERIFY(run(u"png moved.png"_s)[u"status"_s].toString().startsWith(u"saved moved.png"_s));
    // The style given again: 3Dmol makes the drawing anew from the atoms.
    run(u"style %1"_s.arg(look));
    QVERIFY(run(u"png fresh.png"_s)[u"status"_s].toString().startsWith(u"saved fresh.png"_s));
    const QImage first(m_workDir.filePath(u"first.png"_s), "PNG");
    const QImage moved(m_workDir.filePath(u"moved.png"_s), "PNG");
    const QImage fresh(m_workDir.filePath(u"fresh.png"_s), "PNG");
    QVERIFY(!moved.isNull() && !fresh.isNull());
    // Two levels out of 255 leave room for rounding, but not for an atom drawn in the wrong place.
    const int most = largestDifference(moved, fresh);
    QVERIFY2(most <= 2, qPrintable(u"pixels differ by up to %1 levels"_s.arg(most)));
    // Guards against an empty success: if nothing had moved, the other two pictures would match as
    // well.
    QVERIFY2(largestDifference(first, moved) > 100, "the atoms moved on screen");
}

// 3Dmol's hit shapes follow the atoms: a click where the atom now stands
// picks it, where it stood picks nothing.
void TestTrajectory::clickPicksTheAtomWhereItNowIs()
{
    // Of the loose atoms (after the 40 waters), the one that moves most
    // from frame 1 to 6, alone on screen as a small ball (0.4 Å).
    int atom = -1;
    double farthest = 0;
    // Forty waters of three atoms take indexes 0 to 119, so the loose atoms run from 120 to 149.
    for (int a = 120; a < kAtoms; ++a) {
        const QList<double> p = reference(u"md.xtc"_s, 0, a), q = reference(u"md.xtc"_s, 5, a);
        QCOMPARE(p.size(), 3);
        const double d = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
        if (d > farthest) {
            farthest = d;
            atom = a;
        }
    }
    QVERIFY2(farthest > 2, "an atom moves well past its own ball");
    // With all else hidden, no other atom can be hit at the place this one leaves, which the
    // expected "picked: none" relies on.
    run(u"load top.gro; load md.xtc; hide everything; show ball-and-stick index %1"_s.arg(atom));
    ViewerPointer pointer(m_form.get());
    const QPoint before = screenAt(atom);
    // Builds the end of the status line for a pick. Having the coordinates in it tells a pick in
    // one frame from a pick of the same atom in another.
    const auto pickedAt = [&](int frame) {
        const QList<double> p = reference(u"md.xtc"_s, frame - 1, atom);
        return u" at %1 %2 %3"_s.arg(fixed(p[0]), fixed(p[1]), fixed(p[2]));
    };
    pointer.click(before);
    const QString atFirst = pickedAt(1);
    QVERIFY(m_page.waitForState(
        [&](const QVariantMap& s) {
            return s[u"status"_s].toString().startsWith(u"picked: top.gro"_s) &&
                   s[u"status"_s].toString().endsWith(atFirst);
        },
        10000));
    // Makes sure the hit shapes tested are those of a drawing moved in place, not of one made
    // anew.
    const int was = movedInPlace();
    run(u"frame 6"_s);
    QCOMPARE(movedInPlace(), was + 1);
    const QPoint after = screenAt(atom);
    // Adds the distances across and down, so 5 and 4 pixels give 9 and pass. An atom moving mostly
    // towards the viewer would leave both clicks on one spot.
    QVERIFY2((after - before).manhattanLength() > 8,
             qPrintable(u"the atom moved on screen from %1,%2 to %3,%4"_s.arg(before.x())
                            .arg(before.y())
                            .arg(after.x())
                            .arg(after.y())));
    pointer.click(before);
    QVERIFY(m_page.waitForState(
        [](const QVariantMap& s) { return s[u"status"_s].toString() == u"picked: none"_s; },
        10000));
    // The status now reads "picked: none", so the text awaited next can come only from this click.
    pointer.click(after);
    const QString atLast = pickedAt(6);
    QVERIFY(m_page.waitForState(
        [&](const QVariantMap& s) {
            return s[u"status"_s].toString().startsWith(u"picked: top.gro"_s) &&
                   s[u"status"_s].toString().endsWith(atLast);
        },
        10000));
}

// Engine set-up stays ahead of QApplication, since Qt accepts some settings, shared OpenGL
// contexts among them, only before that object exists. The test object comes last and is destroyed
// first, so no widget outlives the application.
int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestTrajectory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_trajectory.moc"
