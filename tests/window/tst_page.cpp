// The whole road of a command: button, command file, page, viewer, in the
// real browser engine.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <QtMath>

#include <array>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Writes the command file as some other program would.
void writeFromOutside(const QByteArray& content, const QString& how = u"write"_s)
{
    QProcess shell;
    // `replace` writes a second file and renames it over the first, so the name then leads to a
    // different file. The other way rewrites the same file in place. Programs save in both
    // manners, and a watch on the file can lose track after a rename.
    const QString script = how == u"replace"
                               ? u"printf '%s' \"$1\" > vaskcmd.new && mv vaskcmd.new vaskcmd.js"_s
                               : u"printf '%s' \"$1\" > vaskcmd.js"_s;
    // After the script, `sh` fills $0 and the content becomes $1. printf with '%s' writes it as it
    // stands, so quotes, backslashes and line ends arrive unchanged.
    shell.start(u"sh"_s, {u"-c"_s, script, u"sh"_s, QString::fromUtf8(content)});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.exitCode(), 0);
}

// One ATOM/HETATM record of a PDB file, read by columns.
struct PdbAtom
{
    // True for HETATM records. In the protein used here the tests take these for the ligand and
    // the water, and tell the two apart by the residue name HOH.
    bool het = false;
    int serial = 0;
    QString name;
    QString resn;
    QString chain;
    int resi = 0;
    QString element;
    std::array<double, 3> xyz{};
};

// An independent reading of the same file, against which the page's counts and measurements are
// checked. A file that cannot be opened gives an empty list, so callers should make sure that
// atoms came back.
QList<PdbAtom> readPdb(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<PdbAtom> atoms;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Latin-1 makes one character of each byte, so the fixed columns stay where the format
        // puts them.
        const QString line = QString::fromLatin1(raw);
        // The record name fills six columns, hence the two spaces after ATOM. Other records such
        // as TER are passed over.
        if (!line.startsWith(u"ATOM  "_s) && !line.startsWith(u"HETATM"_s))
            continue;
        PdbAtom a;
        a.het = line.startsWith(u"HETATM"_s);
        // PDB columns are counted from 1 and mid counts from 0, so columns 7 to 11 are mid(6, 5).
        // The other fields follow the same shift.
        a.serial = line.mid(6, 5).trimmed().toInt();
        a.name = line.mid(12, 4).trimmed();
        a.resn = line.mid(17, 3).trimmed();
        // Kept untrimmed, so a blank chain would stay a space and still be a chain of its own.
        a.chain = line.mid(21, 1);
        a.resi = line.mid(22, 4).trimmed().toInt();
        a.xyz = {line.mid(30, 8).toDouble(), line.mid(38, 8).toDouble(),
                 line.mid(46, 8).toDouble()};
        // A line that ends before column 77 gives an empty element, and its atom is then missing
        // from counts made by element.
        a.element = line.mid(76, 2).trimmed();
        atoms.append(a);
    }
    return atoms;
}

using Vec = std::array<double, 3>;
// Gives the vector that leads from b to a. The order decides the sign of the torsion worked out
// later.
Vec minus(const Vec& a, const Vec& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The right-handed product: x cross y gives z. Swapping the arguments flips the result, and with
// it the sign of a torsion.
Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec& a)
{
    return std::sqrt(dot(a, a));
}

// A failed check here ends this helper alone and the caller goes on, though the test is still
// marked as failed.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// Ethanol with its hydrogens, and a water whose first hydrogen moves out
// frame by frame (x = 1.0, 1.1, 1.2).
const QByteArray kEthanol =
    "9\nethanol\nC -0.75 0 0\nC 0.75 0 0\nO 1.2 1.3 0\nH -1.1 -1 0\n"
    "H -1.1 0.5 0.9\nH -1.1 0.5 -0.9\nH 1.1 -0.5 0.9\nH 1.1 -0.5 -0.9\nH 2.1 1.3 0\n";
const QByteArray kFrames = "3\nf1\nO 0 0 0\nH 1.0 0 0\nH 0 1 0\n"
                           "3\nf2\nO 0 0 0\nH 1.1 0 0\nH 0 1 0\n"
                           "3\nf3\nO 0 0 0\nH 1.2 0 0\nH 0 1 0\n";

} // namespace

// Each test gets a new window and page from init, but all of them share one working folder that is
// not cleared in between. Files a test leaves there, such as folder.xyz or stuck.xyz, stay for the
// later ones, so new tests should choose names of their own.
class TestPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fixedButtonsChangeTheViewer();
    void executeTurnsTheView();
    void lineFromAnotherProcessRuns_data();
    void lineFromAnotherProcessRuns();
    void refreshReplaysTheLastCommand();
    void hostileCommandFileRunsNoScript();
    void badStatementIsReportedAndViewerGoesOn();
    void softwareGlDrawsFastUntilAskedOtherwise();
    void withoutWebGlThePageSaysSo();

    void countsAndMeasuresAProteinFromTheWorkingFolder();
    void representationsColoursSurfacesAndLabels();
    void framesPlayAndStop();
    void loadAddAndScriptFromTheWorkingFolder();
    void loadThatNeverFinishesGivesUp();

private:
    // Runs a script through the script box and execute; the state after it.
    QVariantMap run(const QString& script);
    int inspectCount(const QString& selection, const QString& test);
    QString proteinPath() const { return QDir::current().absoluteFilePath(u"protease.pdb"_s); }

    QVariant evaluate(const QString& script);
    // Asks the page afresh at each call, so two calls in a row may differ while something loads or
    // spins.
    QVariantMap state() { return m_page.state(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs = 15000);

    QTemporaryDir m_workDir;
    // Outlives m_form through the order of declaration, because the window holds a pointer to it.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Uses m_form directly, so that member must come first. open fills it and cleanup empties it
    // again.
    PageSession m_page{m_form, 10000, true};
};

QVariant TestPage::evaluate(const QString& script)
{
    return m_page.evaluate(script);
}

bool TestPage::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    return m_page.waitForState(done, timeoutMs);
}

QVariantMap TestPage::run(const QString& script)
{
    return m_page.run(script);
}

// How many atoms of the selection pass `test`, a JS expression over `a` (one
// entry of vaskInspect: reps, color, colorscheme, x, y, z, ...).
int TestPage::inspectCount(const QString& selection, const QString& test)
{
    // The selection is put between single quotes and so must not contain one. Handing both texts
    // to a single arg call fills them in together, so a % in the first is not taken for a
    // placeholder.
    const QString js = u"vaskInspect(%1).filter(function (a) { return %2; }).length"_s.arg(
        u"'"_s + selection + u"'"_s, test);
    return evaluate(js).toInt();
}

void TestPage::initTestCase()
{
    // Started away from its own folder, as users do: the page comes from the
    // program's folder, the command file lives here.
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // If both folders were the same, no test could tell from which of them a file was loaded.
    QVERIFY(QDir(QCoreApplication::applicationDirPath()) != QDir::current());
    // The working folder holds the user's files; the program's folder has none of them.
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    writeText(u"ethanol.xyz"_s, kEthanol);
    writeText(u"water-frames.xyz"_s, kFrames);
    // Mixes a comment line, statements on lines of their own and statements joined by semicolons.
    // The select and count at its end give the two reports that
    // loadAddAndScriptFromTheWorkingFolder looks for.
    writeText(u"setup.txt"_s, "# the ligand, its pocket and a count\nload protease.pdb\n"
                              "select site byres (protein within 4 of ligand)\n"
                              "hide everything; show stick site; count elem O and ligand\n");
    // Makes sure that a later `load protease.pdb` can find the file only in the working folder.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + u"/protease.pdb"_s));
}

void TestPage::init()
{
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestPage::cleanup()
{
    // Closing the window before reading the report lets messages from the closing count as well.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestPage::fixedButtonsChangeTheViewer()
{
    // The state of a fresh page, so the changes below can only come from the buttons.
    QCOMPARE(state().value(u"background"_s).toString(), u"#000000"_s);
    QCOMPARE(state().value(u"atoms"_s).toInt(), 0);

    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    // A click only sets the command going; it reaches the page through the command file. Hence
    // each click is followed by a wait for the state it should bring about.
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }));

    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"background"_s].toString() == u"#ffffff"; }));

    QTest::mouseClick(m_form->Command4, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"spinning"_s].toBool(); }));
    // A spinning view keeps turning by itself.
    const QVariantList turning = state().value(u"view"_s).toList();
    QVERIFY(waitForState([&](const QVariantMap& s) { return s[u"view"_s].toList() != turning; }));

    QTest::mouseClick(m_form->Command5, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return !s[u"spinning"_s].toBool(); }));
    const QVariantList still = state().value(u"view"_s).toList();
    // Long enough for a view that still turned to move. The numbers must then be exactly equal.
    QTest::qWait(300);
    QCOMPARE(state().value(u"view"_s).toList(), still);
    // The molecule and background stay through the spin commands.
    QCOMPARE(state().value(u"atoms"_s).toInt(), 24);
    QCOMPARE(state().value(u"background"_s).toString(), u"#ffffff"_s);
}

void TestPage::executeTurnsTheView()
{
    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    // Waiting for the atoms alone is not enough: the load may still be placing the view, and that
    // movement would be mistaken for the rotation.
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"atoms"_s].toInt() == 24 && !s[u"busy"_s].toBool();
    }));
    const QVariantList before = state().value(u"view"_s).toList();
    // Nothing is typed here, so what runs is the text the script box starts with, `rotate x 30`.
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_s].toString() == u"rotate x 30"; }));
    QVERIFY(state().value(u"view"_s).toList() != before);
}

void TestPage::lineFromAnotherProcessRuns_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten in place") << u"write"_s;
    QTest::newRow("replaced by a new file") << u"replace"_s;
}

void TestPage::lineFromAnotherProcessRuns()
{
    QFETCH(QString, how);
    // Ends in \r\n and goes through a separate process, so the page must notice the change by the
    // file alone and not by a call inside this program.
    writeFromOutside("docmd(\"echo from outside\",0.25)\r\n", how);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_s].toString() == u"from outside"; }));
    // After a replacement the new file is still followed.
    writeFromOutside("docmd(\"echo again\",0.5)\r\n");
    QVERIFY(
        waitForState([](const QVariantMap& s) { return s[u"status"_s].toString() == u"again"; }));
    QVERIFY(m_report->messages.isEmpty());
}

void TestPage::refreshReplaysTheLastCommand()
{
    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"background"_s].toString() == u"#ffffff"; }));
    // Kept to show that a refresh runs the last line again without altering what the window
    // displays.
    const QString shown = m_form->Text2->toPlainText();

    // The spy is set up before the click, so that a quick load cannot finish unseen.
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    // A fresh page starts black; white again means the last line was replayed.
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"background"_s].toString() == u"#ffffff"; }));
    QCOMPARE(m_form->Text2->toPlainText(), shown);
}

void TestPage::hostileCommandFileRunsNoScript()
{
    // Two well-formed calls with a foreign statement between them. The whole line is refused: the
    // status turns into an error, and not even the first echo runs.
    writeFromOutside(
        "docmd(\"echo harmless\",0.5);window.vaskHacked=1;docmd(\"echo hacked\",0.6)\r\n");
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_s].toString().startsWith(u"error:"); }));
    // Had the line been run as script, the assignment would have left a number here.
    QCOMPARE(evaluate(u"typeof window.vaskHacked"_s).toString(), u"undefined"_s);
    const QString status = state().value(u"status"_s).toString();
    QVERIFY2(status.contains(u"vaskcmd.js"_s), qPrintable(status));

    // The next good line from the program still runs.
    m_form->Text1->setText(u"echo after"_s);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(
        waitForState([](const QVariantMap& s) { return s[u"status"_s].toString() == u"after"; }));
}

void TestPage::badStatementIsReportedAndViewerGoesOn()
{
    // Three statements with Windows line ends, the middle one failing. The white background shows
    // how far the script got, and the spin shows whether it went on.
    m_form->Text1->setText(u"background white\r\nload no-such-file.xyz\r\nspin on"_s);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    // Also waits until the page is idle, so a third statement that wrongly ran would have taken
    // effect before the checks.
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString().startsWith(u"error:") && !s[u"busy"_s].toBool();
    }));
    const QVariantMap after = state();
    QVERIFY2(after[u"status"_s].toString().contains(u"no-such-file.xyz"_s),
             qPrintable(after[u"status"_s].toString()));
    // What ran before the error stays; what came after it did not run.
    QCOMPARE(after[u"background"_s].toString(), u"#ffffff"_s);
    QVERIFY(!after[u"spinning"_s].toBool());

    // A failed script must not block the next one, so the viewer has to accept a load straight
    // away.
    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }));

    // A folder by a molecule's name is named as a folder, not as a bad file.
    QVERIFY(QDir().mkpath(u"folder.xyz"_s));
    m_form->Text1->setText(u"load \"%1\""_s.arg(QDir::current().absoluteFilePath(u"folder.xyz"_s)));
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString().endsWith(u"(it is a folder, not a file)"_s);
    }));
    // The atoms from the earlier load are still there: a load that fails does not empty the
    // viewer.
    QCOMPARE(state().value(u"atoms"_s).toInt(), 24);

    // The reports of what ran before an error stay in front of it, and the
    // strip still shows it as an error.
    const QVariantMap failed = run(u"count all\r\nfrobnicate\r\ncount all"_s);
    // The first count stands before the error, and the second is missing because the script
    // stopped there.
    QCOMPARE(failed[u"status"_s].toString(),
             u"24 atoms; error: frobnicate: 'frobnicate' is not a command (help lists them all)"_s);
    QVERIFY(evaluate(u"document.getElementById('status').classList.contains('error')"_s).toBool());
    run(u"count all"_s);
    QVERIFY(!evaluate(u"document.getElementById('status').classList.contains('error')"_s).toBool());
}

void TestPage::softwareGlDrawsFastUntilAskedOtherwise()
{
    // Under Xvfb WebGL is Mesa's software rasteriser: the page guesses fast,
    // draws the canvas at its own size and says why on the status strip.
    const auto canvasScale = [&] {
        // Divides the pixels the canvas draws by the width it takes up on the page: 1 means drawn
        // at its own size, 2 means twice as many pixels each way.
        return evaluate(u"(function () { var c = document.querySelector('#viewer canvas');"
                        " return c.width / c.clientWidth; })()"_s)
            .toDouble();
    };
    QCOMPARE(state().value(u"quality"_s).toString(), u"fast"_s);
    QCOMPARE(canvasScale(), 1.0);
    QVERIFY(evaluate(u"document.getElementById('status').title"_s)
                .toString()
                .contains(u"Drawing: fast"_s));

    // smooth is 3Dmol's own: the canvas at twice the pixels for its smoothing.
    const struct
    {
        const char* script;
        const char* quality;
        double scale;
    } steps[] = {{"quality smooth", "smooth", 2.0}, {"quality fast", "fast", 1.0}};
    for (const auto& step : steps) {
        m_form->Text1->setText(QString::fromLatin1(step.script));
        QTest::mouseClick(m_form->Command6, Qt::LeftButton);
        // Waits for the report of this very step. It opens with the quality's name and a colon, so
        // the previous step's report cannot pass for it.
        QVERIFY(waitForState([&](const QVariantMap& s) {
            return s[u"status"_s].toString().startsWith(u"quality %1: "_s.arg(step.quality));
        }));
        QCOMPARE(state().value(u"quality"_s).toString(), QString::fromLatin1(step.quality));
        QCOMPARE(canvasScale(), step.scale);
    }
}

void TestPage::withoutWebGlThePageSaysSo()
{
    // The page is reloaded afterwards so that it starts up without WebGL. The setting belongs to
    // this window's view, and init opens another for the next test.
    m_form->WebBrowser2->setWebGLEnabled(false);
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    QVERIFY(waitForState([](const QVariantMap& s) { return !s[u"webgl"_s].toBool(); }));
    const QString shown = evaluate(u"document.getElementById('viewer').innerText"_s).toString();
    QVERIFY2(shown.contains(u"WebGL is not available"_s), qPrintable(shown));

    // Commands still arrive and are answered: the strip names the statement that could not run,
    // and the page does not fall silent.
    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString().startsWith(u"error: background white: WebGL"_s);
    }));
}

// Works out counts, a distance, an angle and a torsion from the raw file and expects the page to
// report the same to the last digit shown.
void TestPage::countsAndMeasuresAProteinFromTheWorkingFolder()
{
    const QList<PdbAtom> atoms = readPdb(proteinPath());
    QVERIFY(atoms.size() > 1000);
    const auto countOf = [&](const std::function<bool(const PdbAtom&)>& keep) {
        return int(std::count_if(atoms.begin(), atoms.end(), keep));
    };
    const int carbons = countOf([](const PdbAtom& a) { return a.element == u"C"; });
    const int nitrogens = countOf([](const PdbAtom& a) { return a.element == u"N"; });
    QVariantMap s = run(u"load protease.pdb; count all\ncount elem C; count elem N"_s);
    // What load read first: every record, in the protease's two chains.
    QSet<QString> residues, chains;
    for (const PdbAtom& a : atoms) {
        // Chain, number and name together make a residue, so number 25 in chain A and in chain B
        // count as two. Waters and the ligand are counted too, as load counts them.
        residues.insert(u"%1 %2 %3"_s.arg(a.chain).arg(a.resi).arg(a.resn));
        chains.insert(a.chain);
    }
    // load groups its atom count in the English way and count does not: 1912 atoms read `1,912
    // atoms` in the first report and `1912 atoms` in the second.
    QCOMPARE(s[u"status"_s].toString(),
             u"protease.pdb: %1 atoms, %2 chains, %3 residues; %4 atoms; %5 atoms; %6 atoms"_s
                 .arg(QLocale(QLocale::English).toString(atoms.size()))
                 .arg(chains.size())
                 .arg(residues.size())
                 .arg(atoms.size())
                 .arg(carbons)
                 .arg(nitrogens));
    QCOMPARE(s[u"atoms"_s].toInt(), atoms.size());

    // Asp 25 of chain A: N, CA, C and the next residue's N.
    const auto find = [&](int resi, const QString& name) {
        for (const PdbAtom& a : atoms)
            if (a.chain == u"A" && a.resi == resi && a.name == name)
                return a.xyz;
        // An atom that is not found gives NaN, which spreads through all the sums, so the
        // comparison fails instead of passing on a made-up position.
        return Vec{qQNaN(), 0, 0};
    };
    const Vec n = find(25, u"N"_s), ca = find(25, u"CA"_s), c = find(25, u"C"_s),
              next = find(26, u"N"_s);
    const double distance = length(minus(ca, n));
    // The angle at CA, between the directions to N and to C: the dot product over both lengths is
    // its cosine. Perpendicular directions give 0 and so 90°.
    const double angle = qRadiansToDegrees(
        std::acos(dot(minus(n, ca), minus(c, ca)) / (length(minus(n, ca)) * length(minus(c, ca)))));
    // The torsion about the CA–C bond, from three successive bond vectors. atan2 keeps the sign,
    // which acos would lose, and length(b2) brings sine and cosine to the same scale. With b1, b2,
    // b3 along x, y and z the first term is 1 and the second 0, which gives 90°.
    const Vec b1 = minus(ca, n), b2 = minus(c, ca), b3 = minus(next, c);
    const double torsion = qRadiansToDegrees(
        std::atan2(length(b2) * dot(b1, cross(b2, b3)), dot(cross(b1, b2), cross(b2, b3))));
    // The chain must be named, since both chains have a residue 25 and measure accepts exactly one
    // atom for each selection.
    const QString pick = u"chain A and resi %1 and name %2"_s;
    struct Case
    {
        QString script;
        QString report;
        // One line joins each pair of neighbouring atoms, so two, three and four atoms give 1, 2
        // and 3 lines, with a single label for the result.
        int lines;
    };
    const QList<Case> cases = {
        {u"measure %1, %2"_s.arg(pick.arg(25).arg(u"N"), pick.arg(25).arg(u"CA")),
         u"distance %1 Å"_s.arg(distance, 0, 'f', 2), 1},
        {u"measure %1, %2, %3"_s.arg(pick.arg(25).arg(u"N"), pick.arg(25).arg(u"CA"),
                                     pick.arg(25).arg(u"C")),
         u"angle %1°"_s.arg(angle, 0, 'f', 1), 2},
        {u"measure %1, %2, %3, %4"_s.arg(pick.arg(25).arg(u"N"), pick.arg(25).arg(u"CA"),
                                         pick.arg(25).arg(u"C"), pick.arg(26).arg(u"N")),
         u"torsion %1°"_s.arg(torsion, 0, 'f', 1), 3},
    };
    for (const Case& test : cases) {
        // Clears the previous measurement, so the numbers of lines and labels belong to this case
        // alone.
        run(u"measure off"_s);
        s = run(test.script);
        QCOMPARE(s[u"status"_s].toString(), test.report);
        const QVariantMap drawn = s[u"drawn"_s].toMap();
        QCOMPARE(drawn[u"shapes"_s].toInt(), test.lines);
        QCOMPARE(drawn[u"labels"_s].toInt(), 1);
    }
    // Without a chain the selection finds the CA of both chains, which makes two atoms and an
    // error that quotes the selection.
    s = run(u"measure resi 25 and name CA, resi 26 and name CA"_s);
    QVERIFY2(
        s[u"status"_s].toString().endsWith(
            u"the first selection 'resi 25 and name CA' has 2 atoms, and measure needs exactly one"_s),
        qPrintable(s[u"status"_s].toString()));
    s = run(u"measure off"_s);
    QCOMPARE(s[u"drawn"_s].toMap()[u"shapes"_s].toInt(), 0);
    QCOMPARE(s[u"drawn"_s].toMap()[u"labels"_s].toInt(), 0);

    // A name in neither place is an error naming both.
    s = run(u"load nowhere.pdb"_s);
    const QString status = s[u"status"_s].toString();
    QVERIFY2(status.contains(QDir::currentPath()) &&
                 status.contains(QCoreApplication::applicationDirPath()),
             qPrintable(status));
    // The failed load has left the protein in place.
    QCOMPARE(s[u"atoms"_s].toInt(), atoms.size());
}

void TestPage::representationsColoursSurfacesAndLabels()
{
    const QList<PdbAtom> atoms = readPdb(proteinPath());
    const int waters = int(std::count_if(atoms.begin(), atoms.end(),
                                         [](const PdbAtom& a) { return a.resn == u"HOH"; }));
    QVERIFY(waters > 0);
    run(u"load protease.pdb"_s);
    QVariantMap s = run(u"hide everything; show sphere resn HOH"_s);
    QCOMPARE(s[u"status"_s].toString(), u"hide everything; show sphere resn HOH"_s);
    // Joining the list and comparing it with one word also proves that the atom has no second
    // representation.
    QCOMPARE(inspectCount(u"all"_s, u"a.reps.join() === 'sphere'"_s), waters);
    QCOMPARE(inspectCount(u"all"_s, u"a.reps.length === 0"_s), atoms.size() - waters);

    run(u"show stick all; color red"_s);
    QCOMPARE(inspectCount(u"all"_s, u"a.color === 0xff0000"_s), atoms.size());

    s = run(u"show surface chain A"_s);
    QCOMPARE(s[u"drawn"_s].toMap()[u"surfaces"_s].toInt(), 1);
    // The surface wears each atom's colour: given before it was shown, or
    // after, to part of its atoms.
    const auto surfaceColours = [&] { return evaluate(u"vaskSurfaceColours()"_s).toStringList(); };
    run(u"hide surface; color element; color blue chain B; show surface"_s);
    // Blue comes from chain B. More than two colours in all means that chain A still shows at
    // least two element colours.
    QStringList colours = surfaceColours();
    QVERIFY2(colours.contains(u"#0000ff"_s) && colours.size() > 2, qPrintable(colours.join(u' ')));
    // Every atom of the protease (waters and inhibitor too) is in chain A or B.
    QVERIFY(std::all_of(atoms.begin(), atoms.end(),
                        [](const PdbAtom& a) { return a.chain == u"A" || a.chain == u"B"; }));
    run(u"color red chain A"_s);
    // Chain B keeps its blue, so repainting one chain must change a surface already shown in that
    // part only. The list is compared in order, blue before red.
    QCOMPARE(surfaceColours(), QStringList({u"#0000ff"_s, u"#ff0000"_s}));
    run(u"color green"_s);
    // The colour name follows CSS, where green is #008000 and not the full #00ff00.
    QCOMPARE(surfaceColours(), QStringList({u"#008000"_s}));

    s = run(u"hide surface"_s);
    QCOMPARE(s[u"drawn"_s].toMap()[u"surfaces"_s].toInt(), 0);
    // Loading another molecule in its place takes its surface away too.
    run(u"show surface ligand; load ethanol.xyz; load protease.pdb"_s);
    QCOMPARE(state()[u"drawn"_s].toMap()[u"surfaces"_s].toInt(), 0);

    s = run(u"label resi 25 and name CA residue"_s);
    // Residue 25 has one CA in each of the two chains, hence two labels. Taking away those of
    // chain A below leaves one.
    QCOMPARE(s[u"drawn"_s].toMap()[u"labels"_s].toInt(), 2);
    QCOMPARE(evaluate(u"vaskState().labels"_s).toInt(), 2);
    s = run(u"label off chain A"_s);
    QCOMPARE(s[u"drawn"_s].toMap()[u"labels"_s].toInt(), 1);

    s = run(u"projection orthographic"_s);
    QVERIFY(s[u"drawn"_s].toMap()[u"orthographic"_s].toBool());
}

void TestPage::framesPlayAndStop()
{
    QVariantMap s = run(u"load water-frames.xyz"_s);
    QCOMPARE(s[u"status"_s].toString(), u"water-frames.xyz: 3 atoms, 1 molecule, 3 frames"_s);
    // Reads the position from the page's atoms, so it shows whether a frame change moved the atoms
    // and not just the frame number.
    const auto firstH = [&] { return evaluate(u"vaskInspect('elem H')[0].x"_s).toDouble(); };
    QCOMPARE(firstH(), 1.0);
    s = run(u"frame 3"_s);
    // The command counts frames from 1 and the state from 0, so frame 3 reads as 2 here.
    QCOMPARE(s[u"drawn"_s].toMap()[u"frame"_s].toInt(), 2);
    QCOMPARE(firstH(), 1.2);
    s = run(u"frame 4"_s);
    QCOMPARE(s[u"status"_s].toString(),
             u"error: frame 4: there is no frame 4: the frames go from 1 to 3"_s);

    // Labels and a measurement follow the atoms to another frame.
    s = run(u"frame 1; label elem H; measure index 0, index 1; frame 2"_s);
    QCOMPARE(s[u"status"_s].toString(), u"distance 1.00 Å"_s);
    // The number at the end of each text is the label's x. The first hydrogen is now at 1.1 and
    // the second at 0. The measurement was worked out again, and its label sits halfway between O
    // and H: (0 + 1.1) / 2 = 0.55.
    QCOMPARE(evaluate(u"vaskViewerLabels()"_s).toStringList(),
             QStringList({u"H 1.1"_s, u"H 0"_s, u"distance 1.10 Å 0.55"_s}));
    QCOMPARE(s[u"drawn"_s].toMap()[u"shapes"_s].toInt(), 1);

    run(u"play 20"_s);
    QSet<int> seen;
    // Gathers the different frame numbers seen while polling. Three of them mean that each frame
    // was shown, in whatever order they were caught.
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen.insert(state()[u"drawn"_s].toMap()[u"frame"_s].toInt());
            return seen.size() == 3;
        },
        10000));
    s = run(u"stop"_s);
    QVERIFY(!s[u"playing"_s].toBool());
    // Playing may stop on any frame, so the one it stopped on is noted and must still be there
    // after the wait.
    const int held = s[u"frame"_s].toInt();
    QTest::qWait(300);
    QCOMPARE(state()[u"frame"_s].toInt(), held);
}

void TestPage::loadAddAndScriptFromTheWorkingFolder()
{
    const int protein = readPdb(proteinPath()).size();
    // Models are numbered from 1 in the order they were loaded, so the added ethanol is model 2,
    // with the six hydrogens of its nine atoms.
    QVariantMap s = run(u"load protease.pdb; load ethanol.xyz add; count model 2 and hydrogens"_s);
    QVERIFY2(s[u"status"_s].toString().endsWith(u"; ethanol.xyz: 9 atoms, 1 molecule; 6 atoms"_s),
             qPrintable(s[u"status"_s].toString()));
    QCOMPARE(s[u"models"_s].toInt(), 2);
    QCOMPARE(s[u"atoms"_s].toInt(), protein + 9);

    // The sample beside the program is still found from here.
    s = run(u"load caffeine.xyz add"_s);
    // Each add keeps what is already there: the protein, 9 atoms of ethanol and 24 of caffeine.
    QCOMPARE(s[u"atoms"_s].toInt(), protein + 9 + 24);

    const QList<PdbAtom> atoms = readPdb(proteinPath());
    const int ligandOxygens = int(std::count_if(atoms.begin(), atoms.end(), [](const PdbAtom& a) {
        return a.element == u"O" && a.het && a.resn != u"HOH";
    }));
    // The pocket: whole residues of the protein with an atom within 4 Å of the ligand.
    QSet<QString> pocket;
    // Tests each protein atom against each ligand atom, with exactly 4.0 Å still counting as near.
    // The set holds a residue once, as `A25` for instance, however many of its atoms are close.
    for (const PdbAtom& a : atoms) {
        if (a.het)
            continue;
        for (const PdbAtom& l : atoms)
            if (l.het && l.resn != u"HOH" && length(minus(a.xyz, l.xyz)) <= 4.0)
                pocket.insert(a.chain + QString::number(a.resi));
    }
    // A second pass over all atoms, since one near atom brings in its whole residue, including the
    // parts that lie further off.
    const int site = int(std::count_if(atoms.begin(), atoms.end(), [&](const PdbAtom& a) {
        return !a.het && pocket.contains(a.chain + QString::number(a.resi));
    }));
    s = run(u"script setup.txt"_s);
    QVERIFY2(s[u"status"_s].toString().startsWith(u"protease.pdb: "_s),
             qPrintable(s[u"status"_s].toString()));
    QVERIFY2(s[u"status"_s].toString().endsWith(
                 u" residues; site: %1 atoms; %2 atoms"_s.arg(site).arg(ligandOxygens)),
             qPrintable(s[u"status"_s].toString()));
    // The script loads the protein without add, so it replaces the three models from before.
    QCOMPARE(s[u"models"_s].toInt(), 1);
    // Only the pocket shows, as sticks.
    const int shown = inspectCount(u"all"_s, u"a.reps.length > 0"_s);
    // Equal numbers mean that no atom outside the site is shown. The name `site` given inside the
    // script can still be used after it has ended.
    QCOMPARE(inspectCount(u"site"_s, u"a.reps.join() === 'stick'"_s), shown);
    QVERIFY(shown > 0 && shown < protein);
}

void TestPage::loadThatNeverFinishesGivesUp()
{
    // A FIFO nobody writes to: reading it never ends.
    QProcess mkfifo;
    // The FIFO is made in the current folder, which the new process inherits, so the page finds it
    // by its short name.
    mkfifo.start(u"mkfifo"_s, {u"stuck.xyz"_s});
    QVERIFY(mkfifo.waitForFinished());
    QCOMPARE(mkfifo.exitCode(), 0);
    // run must come back with an answer even though the file yields none: the load has to end in
    // an error instead of leaving the page busy.
    QVariantMap s = run(u"load stuck.xyz; count all"_s);
    const QString status = s[u"status"_s].toString();
    // The page says it cannot read it, where it is, and why (the reason is
    // the reader's: a FIFO refused by the host, or a read given up).
    QVERIFY2(status.startsWith(u"error: load stuck.xyz: cannot read %1 ("_s.arg(
                 QDir::current().absoluteFilePath(u"stuck.xyz"_s))),
             qPrintable(status));
    // The queue moved on: the next command runs, and a file still loads.
    s = run(u"load ethanol.xyz; count hydrogens"_s);
    QCOMPARE(s[u"status"_s].toString(), u"ethanol.xyz: 9 atoms, 1 molecule; 6 atoms"_s);
}

int main(int argc, char* argv[])
{
    // Comes before the QApplication, because the web engine's start-up settings have to be in
    // place by then.
    configureBrowserEngine();
    QApplication app(argc, argv);
    // Made after app so that it is destroyed first, together with any window it still holds.
    TestPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_page.moc"
