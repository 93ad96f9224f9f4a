// Trajectories in the real engine: the host's readers behind the page's
// reads, frames written into the molecule shown, played, and told when cut
// short. The files are written by MDAnalysis when the test starts, and the
// coordinates shown compared with MDAnalysis's reading of them.
#include "browserengine.h"
#include "moviereader.h"
#include "pageprobe.h"
#include "recordingreport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAtoms = 150;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTrajectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void framesShownAreMdanalysisFrames_data();
    void framesShownAreMdanalysisFrames();
    void playMovesTheAtoms();
    void cutShortFileLoadsItsWholeFrames();
    void movieShowsEachFrameOnce();

private:
    QVariantMap run(const QString& script) { return m_page.run(script); }
    // MDAnalysis's coordinates of atom `atom` in frame `frame` (from 0).
    QList<double> reference(const QString& name, int frame, int atom) const;
    QList<double> shown(int atom);

    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
};

QList<double> TestTrajectory::reference(const QString& name, int frame, int atom) const
{
    const QByteArray raw = bytesOf(m_workDir.filePath(name + u".f32"_s));
    const qsizetype at = (qsizetype(frame) * kAtoms + atom) * 12;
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

void TestTrajectory::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    const QString python =
        QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
    QProcess make;
    make.start(python, {QStringLiteral(VASK_MAKE_TRAJECTORIES), m_workDir.path()});
    QVERIFY(make.waitForFinished(120000));
    QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
             qPrintable(u"MDAnalysis could not write the test trajectories: "_s +
                        QString::fromLocal8Bit(make.readAllStandardError())));
}

void TestTrajectory::init()
{
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
}

void TestTrajectory::cleanup()
{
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
    const QVariantMap loaded = run(u"load %1"_s.arg(trajectory));
    QCOMPARE(loaded[u"status"_s].toString(),
             u"%1: 6 frames onto %2 (150 atoms)"_s.arg(trajectory, topology));
    QCOMPARE(loaded[u"frames"_s].toInt(), 6);
    QCOMPARE(loaded[u"models"_s].toInt(), 1);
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
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen.insert(m_page.state()[u"frame"_s].toInt());
            return seen.size() == 6;
        },
        20000));
    const QVariantMap stopped = run(u"stop"_s);
    QCOMPARE(stopped[u"playing"_s].toBool(), false);
    const int frame = stopped[u"frame"_s].toInt();
    const QList<double> here = shown(100);
    const QList<double> want = reference(u"md.xtc"_s, frame - 1, 100);
    QCOMPARE(here.size(), 3);
    QVERIFY(std::abs(here[0] - want[0]) < 1e-4 && std::abs(here[2] - want[2]) < 1e-4);
    if (frame != 1)
        QVERIFY(here != first);
}

void TestTrajectory::cutShortFileLoadsItsWholeFrames()
{
    QByteArray bytes = bytesOf(m_workDir.filePath(u"md.xtc"_s));
    const QList<QByteArray> lines = bytesOf(m_workDir.filePath(u"md.xtc.offsets"_s)).split('\n');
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
    const QList<double> want = reference(u"md.xtc"_s, 2, 10);
    const QList<double> here = shown(10);
    QCOMPARE(here.size(), 3);
    QVERIFY(std::abs(here[0] - want[0]) < 1e-4);
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestTrajectory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_trajectory.moc"
