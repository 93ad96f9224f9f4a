// Maps through the whole road in the real browser engine: the host reads the
// X-ray map Debian's python3-griddataformats ships, the page draws it, on
// screen, around atoms and their copies a cell away, and brings it back
// after its renderer died and from a session.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "webbrowser.h"
#include "workfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kDebianMap = u"/usr/lib/python3/dist-packages/gridData/tests/datafiles/1jzv.ccp4"_s;

// Two atoms about the middle of the map's box (x -12.5 to 28.4 Å, y -2.2 to
// 49.6, z 57.2 to 95.8), and the same two one cell edge (a = 45.8 Å) away.
QByteArray pairAt(double shift)
{
    // PDB files are read by column, so x is padded to eight characters with three decimals to keep
    // y and z in place. A shift of 45.8 puts the atoms at x = 53.800 and 55.800.
    return u"HETATM    1  C1  LIG A   1    %1  23.700  76.500  1.00  0.00           C\n"
           "HETATM    2  C2  LIG A   1    %2  24.000  77.000  1.00  0.00           C\nEND\n"_s
               .arg(8.0 + shift, 8, 'f', 3)
               .arg(10.0 + shift, 8, 'f', 3)
               .toLatin1();
}

// A p orbital, x·exp(-r²/2) in Bohr, about one atom at the middle of a
// grid that is the same either side of it: its two lobes mirror each other.
QByteArray orbitalCube()
{
    const int n = 30;
    // The 30 points run from -4.35 to 4.35. With an even number of them none lies at 0, and the
    // nearest are at -0.15 and 0.15, so each point has its mirror image.
    const double step = 0.3, first = -step * (n - 1) / 2;
    QByteArray text = "p orbital\nmade by tst_maps\n";
    // The zeros hold the place of the origin until the replace below puts -4.35 there three times.
    // It searches for this exact text, so the two must be changed together.
    text += QByteArray::number(1) + " 0.0 0.0 0.0\n";
    for (int a = 0; a < 3; ++a)
        text += QByteArray::number(n) + (a == 0   ? " 0.3 0 0\n"
                                         : a == 1 ? " 0 0.3 0\n"
                                                  : " 0 0 0.3\n");
    text += "6 6.0 0.0 0.0 0.0\n";
    // Shifted so the corner is the origin of the file's grid.
    text.replace("1 0.0 0.0 0.0", QByteArray("1 ") + QByteArray::number(first) + ' ' +
                                      QByteArray::number(first) + ' ' + QByteArray::number(first));
    int column = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // z runs fastest and x slowest, the order in which a cube file lists its values.
                const double x = first + i * step, y = first + j * step, z = first + k * step;
                text += QByteArray::number(x * std::exp(-(x * x + y * y + z * z) / 2), 'e', 5);
                // Six values to a line, counted over the whole grid. A run of 30 along z fills
                // exactly five lines, so each run also ends at a line end.
                text += ++column % 6 == 0 ? "\n" : " ";
            }
    return text + "\n";
}

int triangles(const QString& status)
{
    // Takes 12345 from "12,345 triangles". A status without such a number, an error for example,
    // gives -1, which fails the lower bounds in the tests.
    const auto m = QRegularExpression(u"([\\d,]+) triangles"_s).match(status);
    return m.hasMatch() ? m.captured(1).remove(u',').toInt() : -1;
}

} // namespace

class TestMaps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadSaysWhatGemmiSays();
    void meshIsPyMolsAndOnScreen();
    void aroundAtomsAndTheirCopyInTheNextCell();
    void cubeOrbitalIsTwoSurfaces();
    void damagedMapIsRefused();
    void meshComesBackAfterRendererDeathAndFromASession();
    void deletedMoleculeLeavesTheScreen();

private:
    // Hands back the status text alone, errors included, so a test that ignores the result would
    // not notice a script that failed.
    QString status(const QString& script) const
    {
        return m_page.run(script, 60000).value(u"status"_s).toString();
    }
    QImage drawn() const;
    int redPixels() const;
    bool killRenderer();

    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 20000, true};
    // Mean and sigma as gemmi computes them; filled once and read by loadSaysWhatGemmiSays.
    QJsonObject m_gemmi;
};

void TestMaps::initTestCase()
{
    // Skipping in initTestCase skips every test in this program, as all but a few of them need the
    // map.
    if (!QFile::exists(kDebianMap))
        QSKIP("python3-griddataformats, whose test map this reads, is not installed");
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QFile::copy(kDebianMap, u"1jzv.ccp4"_s));
    writeText(u"pair.pdb"_s, pairAt(0));
    writeText(u"copy.pdb"_s, pairAt(45.8));
    QFile whole(kDebianMap);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // The first 50,000 bytes hold the whole header but only part of the values, so the map must be
    // refused for its length and not for a bad header.
    writeText(u"short.ccp4"_s, whole.read(50000));
    // What gemmi makes of the map.
    QProcess gemmi;
    // After -c, the next argument is the script's sys.argv[1], the path of the map.
    gemmi.start(u"/usr/bin/python3"_s,
                {u"-c"_s,
                 u"import gemmi, json, numpy as np, sys\n"
                 "m = gemmi.read_ccp4_map(sys.argv[1])\n"
                 "a = np.asarray(m.grid)\n"
                 "print(json.dumps({'mean': float(a.mean()), 'sigma': float(a.std())}))\n"_s,
                 kDebianMap});
    QVERIFY(gemmi.waitForFinished(60000));
    m_gemmi = QJsonDocument::fromJson(gemmi.readAllStandardOutput()).object();
    // A script that failed prints no JSON, which leaves the object empty and is caught here.
    QVERIFY2(m_gemmi.contains(u"sigma"_s), "python3-gemmi did not read the map");
}

void TestMaps::init()
{
    // A new window for each test, so that maps and meshes do not carry over. cleanup has already
    // destroyed the old form, so nothing is left using the old report.
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(m_page.state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestMaps::cleanup()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

QImage TestMaps::drawn() const
{
    // The answer is a data URL: the text up to its first comma names the format, and the rest is
    // the PNG in base64. An answer without a comma gives a null image.
    const QString url = m_page.evaluate(u"vaskPicture(400, 300, 1, false)"_s).toString();
    const qsizetype comma = url.indexOf(u',');
    return comma < 0
               ? QImage()
               : QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()), "PNG");
}

int TestMaps::redPixels() const
{
    const QImage image = drawn();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Counts dark shades of red too, as lines and shaded surfaces are seldom full red, but
            // neither white nor grey: (70, 0, 0) counts and (255, 255, 255) does not.
            n += qRed(p) > 60 && qGreen(p) < 40 && qBlue(p) < 40;
        }
    return n;
}

bool TestMaps::killRenderer()
{
    const qint64 pid = m_form->WebBrowser2->renderProcessPid();
    // kill with 0 or a negative number signals whole groups of processes, the test's own among
    // them, so such a number must never reach it.
    if (pid <= 0)
        return false;
    // Set up before the kill, or the signal could come before anyone listens.
    QSignalSpy ended(m_form->WebBrowser2, &WebBrowser::rendererTerminated);
    return ::kill(pid_t(pid), SIGKILL) == 0 && ended.wait(10000);
}

void TestMaps::loadSaysWhatGemmiSays()
{
    // Rounded to three decimals like the status, so the two programs are compared as printed text.
    const QString mean = QString::number(m_gemmi[u"mean"_s].toDouble(), 'f', 3);
    const QString sigma = QString::number(m_gemmi[u"sigma"_s].toDouble(), 'f', 3);
    QCOMPARE(
        status(u"load 1jzv.ccp4"_s),
        u"1jzv.ccp4: map 96 × 76 × 70, 0.545 × 0.545 × 0.560 Å spacing, mean %1, σ %2"_s.arg(mean)
            .arg(sigma));
    // The map goes by its file's name without the ending; later commands use that name.
    QCOMPARE(m_page.state().value(u"maps"_s).toStringList(), QStringList{u"1jzv"_s});
}

void TestMaps::meshIsPyMolsAndOnScreen()
{
    QFile fixture(QStringLiteral(VASK_PYMOL_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QJsonObject pymol =
        QJsonDocument::fromJson(fixture.readAll()).object()[u"isosurface"_s].toObject();
    status(u"background black; load 1jzv.ccp4"_s);
    for (const QString& level : {u"1.0"_s, u"2.0"_s}) {
        const QString said = status(u"isomesh m 1jzv "_s + level);
        QVERIFY2(said.startsWith(u"isomesh m: "_s + level + u" σ ("_s), qPrintable(said));
        const int ours = triangles(said);
        const int theirs = pymol[level].toInt();
        // Within two percent: against 10,000 triangles the difference must stay below 200. A level
        // missing from the fixture reads as 0 and fails, because no difference is below 0.
        QVERIFY2(std::abs(ours - theirs) < theirs / 50,
                 qPrintable(u"%1 σ: %2 triangles, PyMOL %3"_s.arg(level).arg(ours).arg(theirs)));
    }
    // A map of this size is marched in workers where the machine has the
    // cores for two or more; one that failed would leave the page alone.
    if (QThread::idealThreadCount() > 2)
        QVERIFY(m_page.state().value(u"mapWorkers"_s).toInt() >= 2);
    // Drawn: red lines on black where the mesh is, none once it is hidden.
    status(u"color red m"_s);
    QVERIFY(redPixels() > 2000);
    status(u"hide m"_s);
    QCOMPARE(redPixels(), 0);
    status(u"show m"_s);
    QVERIFY(redPixels() > 2000);
    QCOMPARE(status(u"delete m"_s), u"deleted the mesh m"_s);
    QCOMPARE(redPixels(), 0);
}

void TestMaps::aroundAtomsAndTheirCopyInTheNextCell()
{
    const QString whole = status(u"load 1jzv.ccp4; isosurface w 1jzv 1.0"_s);
    QVERIFY2(triangles(whole) > 100000, qPrintable(whole));
    status(u"load pair.pdb add"_s);
    const QString here = status(u"isosurface s 1jzv 1.0 around resn LIG 6"_s);
    // The number to be met again in the next cell. The bounds show that the surface was cut to the
    // surroundings of the atoms: it is there, but under a tenth of the whole.
    const int near = triangles(here);
    QVERIFY2(near > 100 && near < triangles(whole) / 10, qPrintable(here));
    // The same atoms a cell away see the same density: the map of a crystal
    // repeats, and the host fills what the file did not hold by symmetry.
    status(u"load copy.pdb"_s);
    // A load without "add" clears the page, the map included, which is why the next script loads
    // the map again.
    QCOMPARE(m_page.state().value(u"maps"_s).toStringList(), QStringList{});
    const QString there = status(u"load 1jzv.ccp4; isosurface s 1jzv 1.0 around resn LIG 6"_s);
    // Equal to the last triangle, although the copy's atoms at x = 53.8 and 55.8 lie outside the
    // file's box, which ends at 28.4.
    QCOMPARE(triangles(there), near);
}

void TestMaps::cubeOrbitalIsTwoSurfaces()
{
    writeText(u"mo.cube"_s, orbitalCube());
    const QString loaded = status(u"background black; load mo.cube"_s);
    QVERIFY2(loaded.startsWith(u"mo.cube: 1 atom"_s), qPrintable(loaded));
    // The file's step of 0.3 Bohr is 0.3 × 0.529 = 0.159 Å.
    QVERIFY2(loaded.contains(u"mo.cube: map 30 × 30 × 30, 0.159 Å spacing"_s), qPrintable(loaded));
    // The atom is hidden first, so that the pixels counted below come from the two surfaces alone.
    const int plus =
        triangles(status(u"hide everything; isosurface p mo 0.02 absolute; color red p"_s));
    const int minus = triangles(status(u"isosurface n mo -0.02 absolute; color blue n"_s));
    QVERIFY(plus > 500);
    // The values mirror each other in x with the sign changed, so both lobes must give the same
    // count.
    QCOMPARE(minus, plus);
    const QImage image = drawn();
    int red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p) > 60 && qGreen(p) < 40 && qBlue(p) < 40;
            blue += qBlue(p) > 60 && qGreen(p) < 40 && qRed(p) < 40;
        }
    QVERIFY2(red > 1000 && blue > 1000, qPrintable(u"red %1, blue %2"_s.arg(red).arg(blue)));
}

void TestMaps::damagedMapIsRefused()
{
    // The sizes in the message follow from the header: 96 × 76 × 70 = 510,720 points of 4 bytes
    // are 2,042,880 bytes, and with 1,664 of header 2,044,544.
    QCOMPARE(status(u"load short.ccp4"_s),
             u"error: load short.ccp4: %1: it is cut short: its header says 96 × 76 × 70 points "
             "of 4 bytes after 1,664 bytes of header, 2,044,544 bytes in all, and the file has "
             "50,000"_s.arg(QDir::current().absoluteFilePath(u"short.ccp4"_s)));
    QCOMPARE(m_page.state().value(u"maps"_s).toStringList(), QStringList{});
}

void TestMaps::meshComesBackAfterRendererDeathAndFromASession()
{
    const QString said =
        status(u"load pair.pdb; load 1jzv.ccp4; isomesh m 1jzv 1.5 around resn LIG; color red m"_s);
    QVERIFY2(!said.contains(u"error"_s), qPrintable(said));
    // What the page says of its meshes, kept whole: both ways back must restore exactly this and
    // not just a mesh of the same name.
    const QVariantMap before = m_page.state().value(u"meshes"_s).toMap();
    QCOMPARE(before.keys(), QStringList{u"m"_s});

    // The window loads its page again by itself once the renderer has died, so the spy has to be
    // in place before the kill.
    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QVERIFY(killRenderer());
    QVERIFY(reloaded.wait(15000));
    // The end of the load is not enough, as the meshes come back only some time after it.
    QVERIFY(m_page.waitForState(
        [&](const QVariantMap& s) { return s.value(u"meshes"_s).toMap() == before; }, 30000));

    QVERIFY(status(u"save s.vsk"_s).startsWith(u"saved s.vsk"_s));
    // Clears the mesh and, by a load without "add", the map, so that what returns next can only
    // come from the session.
    status(u"delete m; load pair.pdb"_s);
    QCOMPARE(m_page.state().value(u"meshes"_s).toMap(), QVariantMap{});
    const QString back = status(u"script s.vsk"_s);
    QVERIFY2(!back.contains(u"error"_s), qPrintable(back));
    QCOMPARE(m_page.state().value(u"meshes"_s).toMap(), before);
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestMaps test;
    return QTest::qExec(&test, argc, argv);
}

void TestMaps::deletedMoleculeLeavesTheScreen()
{
    // Two molecules a cell apart and a mesh about the second: the first,
    // red, goes from the screen with its delete; the rest stays drawn.
    status(u"background black; load pair.pdb; load copy.pdb add; style sphere; color red model 1; "
           "color white model 2; load 1jzv.ccp4; isomesh m 1jzv 1.0 around model 2 4; color white m"_s);
    // Proves that the red molecule was drawn, without which the count of 0 after the delete would
    // mean nothing.
    QVERIFY(redPixels() > 200);
    QCOMPARE(status(u"delete pair"_s), u"deleted the molecule pair"_s);
    QCOMPARE(redPixels(), 0);
    // The two atoms of copy.pdb; those of pair.pdb are gone.
    QCOMPARE(m_page.state().value(u"atoms"_s).toInt(), 2);
    QVERIFY(m_page.state().value(u"meshes"_s).toMap().contains(u"m"_s));
    const QImage image = drawn();
    int lit = 0;
    // White passes this bound and pure red does not: qGray weighs red by 11/32, and 255 × 11 / 32
    // is about 87. Only the second molecule and the mesh can be counted.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 100;
    QVERIFY2(lit > 200, "the other molecule and the mesh are still drawn");
}

#include "tst_maps.moc"
