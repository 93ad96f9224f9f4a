// Comparing structures and what holds them, in the real browser engine:
// align, fit, rmsd and hbonds typed into the window, their answers read from
// the reply file, held against PyMOL's figures on the same files
// (tests/page/fixtures/pymol-compare.json, made by
// tests/page/support/pymol-figures.sh from the structures structures.js
// writes, which this test has node write too).
//
// One window for all the tests: each loads what it needs.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the same empty array as an empty one, so callers cannot tell
// the two apart.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that is not whole JSON, or whose top is not an object, gives an empty object. execute
// relies on this: a reply that is absent or half written simply counts as not there yet and is
// read again.
QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

// The tag of the line the command file holds, as written there.
QString commandTag()
{
    const QByteArray line = readAll(u"vaskcmd.js"_s).trimmed();
    // The tag stands after the last comma, since commas inside the script come before it. From
    // docmd("align model 2, model 1",0.25) the part after that comma is 0.25) and chopping one
    // character leaves 0.25. A line without a comma gives a null string.
    const qsizetype comma = line.lastIndexOf(',');
    return comma < 0 ? QString() : QString::fromLatin1(line.mid(comma + 1).chopped(1));
}

// PyMOL computes in single precision.
constexpr double kClose = 1e-3;

} // namespace

// The slots share one window and one work folder. Each test's first load has no "add", so that
// model numbers and selections do not depend on what the test before it left in the page.
class TestCompare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void alignMatchesPymol_data();
    void alignMatchesPymol();
    void fitFramesMatchesIntraFit();
    void hbondsOfTheInhibitorInItsPocket();
    void refusalsSayWhy_data();
    void refusalsSayWhy();

private:
    // Presses "execute" with the script and hands back the reply once the
    // page is done with the line.
    QJsonObject execute(const QString& script);
    QVariantMap state() { return m_page.state(); }

    // The current directory from initTestCase on, so the relative names of the command file, the
    // reply file and the structures all resolve here.
    QTemporaryDir m_workDir;
    // PyMOL's figures, under keys such as "chains" or "intra_fit"; the figures column of
    // alignMatchesPymol_data holds such keys.
    QJsonObject m_pymol;
    // Declared before the form, so it is destroyed after it.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
};

QJsonObject TestCompare::execute(const QString& script)
{
    m_form->Text1->setText(script);
    // The click is handled before mouseClick returns, so the command file already holds this
    // script's line when its tag is read next.
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    const QString tag = commandTag();
    QJsonObject reply;
    // Waiting this way keeps the event loop running, which the window needs to do its work. The
    // tag sets this reply apart from the one an earlier script left in the file, and the state
    // from one still in progress.
    const bool done = QTest::qWaitFor(
        [&] {
            reply = readJson(u"vaskreply.json"_s);
            return reply.value(u"tag"_s).toString() == tag &&
                   reply.value(u"state"_s).toString() == u"done"_s;
        },
        60000);
    // A timeout does not fail the test here. The last reply read is returned, and the callers'
    // checks of "ok" have to catch it.
    if (!done)
        qWarning() << "no reply for" << script << "; the reply file holds"
                   << readAll(u"vaskreply.json"_s);
    return reply;
}

void TestCompare::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // Must come before the window opens and before any relative file name is used.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QProcess node;
    node.start(QStringLiteral(VASK_TEST_NODE),
               {QStringLiteral(VASK_TEST_STRUCTURES), m_workDir.path()});
    QVERIFY(node.waitForFinished(60000));
    QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
    m_pymol = readJson(QStringLiteral(VASK_TEST_PYMOL_FIGURES));
    // A figures file that is missing or unreadable would otherwise show up later as zeros and
    // empty lists that look like wrong answers.
    QVERIFY(!m_pymol.isEmpty());
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
}

void TestCompare::cleanupTestCase()
{
    // The window goes first, so that a message it reports while closing is still counted.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestCompare::alignMatchesPymol_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("align");
    QTest::addColumn<QString>("figures");
    // Atoms both have, paired in order, to see where the molecule went.
    QTest::addColumn<QString>("check");
    // Two models of one protein: the protease's chain A onto its chain B.
    QTest::newRow("two models")
        << u"load protease.pdb; load protease.pdb add"_s
        << u"align model 1 and chain A, model 2 and chain B"_s << u"chains"_s
        << u"rmsd model 1 and chain A and name CA, model 2 and chain B and name CA"_s;
    // Homologues: residues missing on either side, some mutated, the flap moved.
    const QString homologues =
        u"rmsd model 2 and name CA and resi 20-32, model 1 and name CA and resi 20-32"_s;
    // The check keeps to residues 20-32 because rmsd pairs atoms in order and refuses selections
    // of different size, as refusalsSayWhy shows; whole chains with residues missing would not do.
    QTest::newRow("homologues") << u"load target.pdb; load mobile.pdb add"_s
                                << u"align model 2, model 1"_s << u"homologue"_s << homologues;
    QTest::newRow("homologues, CA")
        << u"load target.pdb; load mobile.pdb add"_s
        << u"align model 2 and name CA, model 1 and name CA"_s << u"homologue CA"_s << homologues;
}

void TestCompare::alignMatchesPymol()
{
    QFETCH(QString, load);
    QFETCH(QString, align);
    QFETCH(QString, figures);
    QFETCH(QString, check);
    // Runs the row's check script, which measures without moving anything, and takes the figure
    // from the reply's last report, that of the script's last command.
    const auto apart = [&] {
        return execute(check)
            .value(u"reports"_s)
            .toArray()
            .last()[u"value"_s][u"rmsd"_s]
            .toDouble();
    };
    QVERIFY(execute(load).value(u"ok"_s).toBool());
    const double before = apart();
    const QJsonObject reply = execute(align);
    QVERIFY2(reply.value(u"ok"_s).toBool(), qPrintable(reply.value(u"status"_s).toString()));
    const QJsonObject value = reply.value(u"reports"_s).toArray().last()[u"value"_s].toObject();
    const QJsonObject want = m_pymol.value(figures).toObject();
    QVERIFY2(std::abs(value[u"rmsd"_s].toDouble() - want[u"rmsd"_s].toDouble()) < kClose,
             qPrintable(reply.value(u"status"_s).toString()));
    // The counts must agree exactly: an RMSD within 0.001 Å over another set of pairs would be
    // another alignment.
    QCOMPARE(value[u"atoms"_s].toInt(), want[u"atoms"_s].toInt());
    QCOMPARE(value[u"paired"_s].toInt(), want[u"paired"_s].toInt());
    QCOMPARE(value[u"cycles"_s].toInt(), want[u"cycles"_s].toInt());
    // The RMSD in the text is the page's own, not PyMOL's. Figures of 0.4994 and 0.5001 agree
    // within kClose yet print as 0.499 and 0.500.
    QCOMPARE(reply.value(u"status"_s).toString(),
             u"align: RMSD %1 Å over %2 atoms (%3 paired, %4 cycles)"_s
                 .arg(value[u"rmsd"_s].toDouble(), 0, 'f', 3)
                 .arg(want[u"atoms"_s].toInt())
                 .arg(want[u"paired"_s].toInt())
                 .arg(want[u"cycles"_s].toInt()));
    // The molecule moved onto the other: the same atoms, measured where the
    // page holds them now, lie close.
    const double after = apart();
    // The first bound proves that the molecules began far apart, so that a small distance
    // afterwards comes from the align.
    QVERIFY2(before > 10 && after < 1.5, qPrintable(u"%1 Å, then %2 Å"_s.arg(before).arg(after)));
}

void TestCompare::fitFramesMatchesIntraFit()
{
    QVERIFY(execute(u"load ensemble.pdb"_s).value(u"ok"_s).toBool());
    const QJsonObject reply = execute(u"frame 1; fit name CA, name CA frames"_s);
    QVERIFY2(reply.value(u"ok"_s).toBool(), qPrintable(reply.value(u"status"_s).toString()));
    const QJsonObject value = reply.value(u"reports"_s).toArray().last()[u"value"_s].toObject();
    // One figure for each frame here, where align gives a single number.
    const QJsonArray rmsd = value[u"rmsd"_s].toArray();
    const QJsonArray want = m_pymol.value(u"intra_fit"_s).toArray();
    QCOMPARE(rmsd.size(), want.size());
    for (qsizetype i = 0; i < rmsd.size(); ++i) {
        // PyMOL says -1 for the frame the others are fitted to.
        const double expected = want[i].toDouble() < 0 ? 0 : want[i].toDouble();
        QVERIFY2(std::abs(rmsd[i].toDouble() - expected) < kClose,
                 qPrintable(u"frame %1: %2"_s.arg(i + 1).arg(rmsd[i].toDouble())));
    }
    QCOMPARE(value[u"atoms"_s].toInt(), 99);
    // Index 4 is the last of the five frames and gives the upper end of the range, so an ensemble
    // with other frames or another order needs this line changed too.
    QCOMPARE(reply.value(u"status"_s).toString(),
             u"fit: 5 frames, RMSD 0.000–%1 Å over 99 atoms"_s.arg(rmsd[4].toDouble(), 0, 'f', 3));
    // Fitted already, every frame stays where it is: the same figures again.
    const QJsonObject again = execute(u"fit name CA, name CA frames"_s);
    const QJsonArray second =
        again.value(u"reports"_s).toArray().last()[u"value"_s][u"rmsd"_s].toArray();
    // A thousand times tighter than kClose, since both figures come from the page and PyMOL's
    // single precision plays no part.
    for (qsizetype i = 0; i < rmsd.size(); ++i)
        QVERIFY(std::abs(second[i].toDouble() - rmsd[i].toDouble()) < 1e-6);
}

void TestCompare::hbondsOfTheInhibitorInItsPocket()
{
    QVERIFY(execute(u"load protease.pdb"_s).value(u"ok"_s).toBool());
    const QJsonObject reply = execute(u"hbonds ligand, protein"_s);
    QVERIFY2(reply.value(u"ok"_s).toBool(), qPrintable(reply.value(u"status"_s).toString()));
    const QJsonArray want = m_pymol.value(u"polar withh"_s).toArray();
    QCOMPARE(reply.value(u"status"_s).toString(), u"hbonds: %1"_s.arg(want.size()));
    const QJsonObject value = reply.value(u"reports"_s).toArray().last()[u"value"_s].toObject();
    QCOMPARE(value[u"count"_s].toInt(), want.size());
    // Each of PyMOL's polar contacts, its atoms in either order.
    const auto told = [](const QJsonObject& a) {
        return u"%1 %2 %3 %4"_s.arg(a[u"chain"_s].toString(), a[u"resn"_s].toString())
            .arg(a[u"resi"_s].toInt())
            .arg(a[u"name"_s].toString());
    };
    QStringList got;
    for (const QJsonValue& pair : value[u"pairs"_s].toArray()) {
        QStringList two{told(pair[0].toObject()), told(pair[1].toObject())};
        // Sorting the two texts makes the direction of a bond irrelevant: "B LIG 1 O2" with "A ASP
        // 25 OD1" gives "A ASP 25 OD1 / B LIG 1 O2" either way round.
        two.sort();
        got << two.join(u" / "_s);
    }
    got.sort();
    QStringList expected;
    // The expected list is not sorted here, so the figures file must already hold each pair, and
    // the pairs among themselves, in the order QString sorts them.
    for (const QJsonValue& pair : want)
        expected << pair[0].toString() + u" / "_s + pair[1].toString();
    QCOMPARE(got, expected);
    QCOMPARE(state().value(u"hbonds"_s).toInt(), want.size());
    QVERIFY(execute(u"hbonds off"_s).value(u"ok"_s).toBool());
    QCOMPARE(state().value(u"hbonds"_s).toInt(), 0);
}

void TestCompare::refusalsSayWhy_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ligand against protein")
        << u"align model 2 and ligand, model 1"_s
        << u"the first selection has no amino acids or nucleotides to align by sequence"_s;
    QTest::newRow("itself") << u"align model 1 and chain A, model 1 and chain B"_s
                            << u"a molecule cannot be aligned to itself"_s;
    QTest::newRow("one side empty")
        << u"fit model 1, model 2 and resn XYZ"_s
        << u"the second selection 'model 2 and resn XYZ' has no atoms"_s;
    // Two chains of 99 residues give 198 CA atoms, while chain A alone gives 99 N atoms.
    QTest::newRow("counts differ") << u"rmsd model 1 and name CA, model 2 and name N and chain A"_s
                                   << u"the first selection has 198 atoms, the second 99 atoms"_s;
}

void TestCompare::refusalsSayWhy()
{
    QFETCH(QString, script);
    QFETCH(QString, reason);
    QVERIFY(execute(u"load protease.pdb; load protease.pdb add"_s).value(u"ok"_s).toBool());
    const QJsonObject reply = execute(script);
    // The default of true makes a reply without "ok", such as one that never came, fail instead of
    // passing for a refusal.
    QCOMPARE(reply.value(u"ok"_s).toBool(true), false);
    const QString error = reply.value(u"reports"_s).toArray().last()[u"error"_s].toString();
    QVERIFY2(error.contains(reason), qPrintable(error));
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestCompare test;
    // test is declared after app and so is destroyed before it, as widgets must not outlive the
    // application.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_compare.moc"
