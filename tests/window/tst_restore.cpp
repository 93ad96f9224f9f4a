// The viewer brought back as it was after its renderer died: the page's
// journal in session storage, replayed on the reload the host makes.
//
// One window for all the tests, each starting on a fresh page ("refresh
// page"): a window closed soon after its page was reopened for a dead
// renderer now and then leaves the next window's page unable to read local
// files (the engine's grant for the renderer they share).
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Kills the renderer behind one shared window and checks that the reloaded page shows what it
// showed before, or says what it could not bring back. The window opens once in initTestCase(),
// init() gives each test a fresh page, and cleanupTestCase() closes the window and requires an
// empty report. Both scene tests run a table of cases through a helper that writes the input
// files, sends the scripts, kills the renderer and compares the page's state. A failed check
// returns only from the helper it stands in, so the loops ask after each case whether the test has
// failed. The page is refreshed between cases too, so that none inherits the journal of the one
// before.
class TestRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sessionStorageOutlivesTheRenderer();
    void killedRendererBringsBackTheScene();
    void restartSaysWhatItCouldNotBringBack();

private:
    QVariant evaluate(const QString& script);
    QVariantMap state() { return m_page.state(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs);
    bool killRenderer();
    void send(const QString& script);
    void endOnAFreshPage();
    void sceneComesBack(const QStringList& scripts);
    void saysWhatIsLost(const QString& first, const QString& script, bool killWhileRunning,
                        const QString& said, int atoms);

    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // open() fills m_form through this, and every question to the page goes through it, so it
    // stays declared after m_form.
    PageSession m_page{m_form, 2000, false};
};

QVariant TestRestore::evaluate(const QString& script)
{
    return m_page.evaluate(script);
}

bool TestRestore::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    return m_page.waitForState(done, timeoutMs);
}

bool TestRestore::killRenderer()
{
    const qint64 pid = m_form->WebBrowser2->renderProcessPid();
    // A pid of 0 or less would make kill() signal a whole group of processes instead of one
    // renderer.
    if (pid <= 0)
        return false;
    QSignalSpy ended(m_form->WebBrowser2, &WebBrowser::rendererTerminated);
    return ::kill(pid_t(pid), SIGKILL) == 0 && ended.wait(10000);
}

void TestRestore::send(const QString& script)
{
    m_form->Text1->setText(script);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
}

// "refresh page", and the page back from it.
void TestRestore::endOnAFreshPage()
{
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    // loadFinished comes before the page has taken a line from the command file. lastTag stops
    // being null once it has, and only then is the page ready for the next test.
    QVERIFY(
        waitForState([](const QVariantMap& s) { return !s.value(u"lastTag"_s).isNull(); }, 15000));
}

void TestRestore::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
}

void TestRestore::init()
{
    endOnAFreshPage();
}

void TestRestore::cleanupTestCase()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

// The value is written by one renderer and read back by its successor. Every restore test below
// rests on this.
void TestRestore::sessionStorageOutlivesTheRenderer()
{
    // The page keeps its journal there: the browser process holds it, so a
    // reload after the renderer died finds what the dead one wrote.
    QCOMPARE(
        evaluate(
            u"sessionStorage.setItem('vask.probe', 'kept'); sessionStorage.getItem('vask.probe')"_s)
            .toString(),
        u"kept"_s);
    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QVERIFY(killRenderer());
    QVERIFY(reloaded.wait(15000));
    // The value is asked for only once the new page has taken its line, not while it is still
    // loading.
    QVERIFY(
        waitForState([](const QVariantMap& s) { return !s.value(u"lastTag"_s).isNull(); }, 15000));
    QCOMPARE(evaluate(u"sessionStorage.getItem('vask.probe')"_s).toString(), u"kept"_s);
}

// What the page shows, as it tells it; the status and counters of drawing
// and reading are not the scene.
static QVariantMap sceneOf(const QVariantMap& state)
{
    QVariantMap scene = state;
    // These differ between two pages that show the same thing: the status carries the restart
    // note, for one, and the frame counter depends on how often the page has drawn.
    for (const QString& key : {u"status"_s, u"framesDrawn"_s, u"lastTag"_s, u"busy"_s, u"failed"_s})
        scene.remove(key);
    return scene;
}

// Each case on a fresh page ("refresh page" empties the journal).
void TestRestore::killedRendererBringsBackTheScene()
{
    // Each string is sent as one line, and the next goes out only when the page has finished it.
    // The cases differ in what a replay has to get right: names defined by select, a load hidden
    // inside a script file, and two molecules with a chosen frame.
    const QList<std::pair<const char*, QStringList>> cases = {
        {"protein: colour, style, names, labels, measure, view",
         QStringList{u"load protease.pdb; color yellow chain B"_s, u"style sphere"_s,
                     u"select lig ligand; label lig and elem N element; color red lig; "
                     "measure lig and name O1, chain A and resi 25 and name OD1"_s,
                     u"rotate y 40; zoom 150; background white; projection orthographic"_s}},
        {"load inside a script, surface, spin",
         QStringList{u"load caffeine.xyz"_s, u"script setup.txt"_s,
                     u"show surface resn ARQ; label resi 25 and name CA residue; spin on"_s}},
        {"frames, added molecule, frame shown",
         QStringList{u"load frames.xyz; load caffeine.xyz add; style stick model 2"_s,
                     u"frame 3; color green model 1; rotate x 20"_s}},
    };
    for (const auto& [name, scripts] : cases) {
        sceneComesBack(scripts);
        // Stops at the first failure and names the case, as the failed check itself points into
        // the shared helper.
        if (QTest::currentTestFailed()) {
            qWarning("the case that failed: %s", name);
            return;
        }
        endOnAFreshPage();
    }
}

void TestRestore::sceneComesBack(const QStringList& scripts)
{
    // QFile::copy() does not overwrite, so a copy left by an earlier case would make it fail.
    QFile::remove(u"protease.pdb"_s);
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    {
        // Both files live in this block so that they are flushed and closed before a script reads
        // them.
        QFile setup(u"setup.txt"_s);
        QVERIFY(setup.open(QIODevice::WriteOnly | QIODevice::Truncate));
        setup.write(
            "color blue\nload protease.pdb\nselect pocket byres (protein within 5 of ligand)\n"
            "hide everything; show stick pocket; show ball-and-stick ligand\n");
        QFile frames(u"frames.xyz"_s);
        QVERIFY(frames.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Three frames of two atoms that differ only in the x of the hydrogen: 1, 1.5 and 2. A
        // wrong frame after the restart therefore shows in the coordinates.
        frames.write(
            "2\none\nO 0 0 0\nH 1 0 0\n2\ntwo\nO 0 0 0\nH 1.5 0 0\n2\nthree\nO 0 0 0\nH 2 0 0\n");
    }
    for (const QString& script : scripts) {
        // Read before the send, or the new line's tag could be taken for the old one. Both sides
        // are scaled and cut to a whole number in the same way, so 0.25 becomes 2500000 in each.
        const qint64 tag = state().value(u"lastTag"_s).toDouble() * 1e7;
        send(script);
        QVERIFY(waitForState(
            [tag](const QVariantMap& s) {
                // Not being busy is not enough, as the page is also idle before it has picked the
                // line up. The changed tag shows that it has.
                return qint64(s[u"lastTag"_s].toDouble() * 1e7) != tag && !s[u"busy"_s].toBool();
            },
            20000));
        const QString status = state().value(u"status"_s).toString();
        QVERIFY2(!status.contains(u"error"_s), qPrintable(status));
    }
    // The page saves its view at most a second after it changed.
    QTest::qWait(1500);
    const QVariantMap before = sceneOf(state());
    // Representation, colour and position of every atom, packed into one string so that a single
    // comparison covers them all.
    const QString looks = u"JSON.stringify(vaskInspect('all').map(function (a) { "
                          "return [a.reps, a.color, a.colorscheme, a.x, a.y, a.z]; }))"_s;
    const QString labels = u"JSON.stringify(vaskViewerLabels())"_s;
    const QString looksBefore = evaluate(looks).toString();
    const QString labelsBefore = evaluate(labels).toString();
    // Guards against an empty comparison: two pages without atoms would match as well.
    QVERIFY(before[u"atoms"_s].toInt() > 0);

    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QElapsedTimer sinceDeath;
    QVERIFY(killRenderer());
    sinceDeath.start();
    QVERIFY(reloaded.wait(15000));
    // The note with this wording, on a page no longer busy, marks the end of the replay. Comparing
    // earlier would catch a scene half rebuilt.
    QVERIFY(waitForState(
        [](const QVariantMap& s) {
            return !s[u"busy"_s].toBool() &&
                   s[u"status"_s].toString().contains(u", and what was shown is back"_s);
        },
        20000));
    qInfo("scene back %lld ms after the renderer died", sinceDeath.elapsed());
    // Spinning turns the view on; the rest is as it was (a surface may
    // still be on its way when the statements are back).
    const auto still = [&before](QVariantMap scene) {
        // The scene is passed by value, so the view is dropped from a copy. The choice depends on
        // the state before the kill and applies to both sides, so a page that wrongly stopped
        // spinning still differs in "spinning".
        if (before[u"spinning"_s].toBool())
            scene.remove(u"view"_s);
        return scene;
    };
    QVariantMap after;
    (void)QTest::qWaitFor(
        [&] {
            // Kept outside the lambda so that the last state polled is left for the comparison
            // below, which decides the result and prints the difference.
            after = sceneOf(state());
            return still(after) == still(before);
        },
        10000);
    QCOMPARE(still(after), still(before));
    QCOMPARE(evaluate(looks).toString(), looksBefore);
    QCOMPARE(evaluate(labels).toString(), labelsBefore);
    // Only the first case defines this name. Counting it shows that the name itself survived, not
    // just the colours and labels made with it.
    if (scripts.join(u' ').contains(u"select lig"_s)) {
        // Names given with select are back too.
        send(u"count lig"_s);
        QVERIFY(waitForState(
            [](const QVariantMap& s) { return s[u"status"_s].toString() == u"42 atoms"_s; }, 5000));
    }
}

void TestRestore::restartSaysWhatItCouldNotBringBack()
{
    struct Case
    {
        const char* name;
        QString first;
        QString script;
        // True to kill in the middle of the script, false to let it finish first.
        bool killWhileRunning;
        // A part of the status expected after the restart, found anywhere in it.
        QString said;
        // The count after the first script, and again after the restart; what the second script
        // added is not in it.
        int atoms;
    };
    // With the load in front, these 5,000 make 5,001 statements, so exactly one falls outside the
    // journal. At about 52,000 characters they stay far below its other limit.
    QStringList colours;
    for (int i = 0; i < 5000; ++i)
        colours << (i % 2 ? u"color red"_s : u"color blue"_s);
    // About 494,000 characters of slow statements, so that the page is still at work on them when
    // it is killed.
    QStringList slow;
    for (int i = 0; i < 19000; ++i)
        slow << u"count all within 9 of all"_s;
    // In the second case the added file doubles the 24 atoms to 48. It is deleted before the kill,
    // so the replay fails on that statement and ends with 24 again.
    const QList<Case> cases = {
        {"more than the journal keeps", u"load caffeine.xyz"_s, colours.join(u';'), false,
         u", and could not replay everything: the journal kept the first 5,000 statements since "
         "the last load and not the 1 after them (it keeps at most 5,000 statements, 1,000,000 "
         "characters)"_s,
         24},
        {"a file that is gone", u"load caffeine.xyz"_s, u"load gone.xyz add"_s, false,
         u", and could not replay everything: 1 statement failed (load gone.xyz add: cannot read"_s,
         24},
        {"the line that was running", u"load protease.pdb"_s, slow.join(u';'), true,
         u"; not run again, as it was running when the viewer died: count all within 9 of all;"_s,
         1912},
    };
    for (const Case& c : cases) {
        saysWhatIsLost(c.first, c.script, c.killWhileRunning, c.said, c.atoms);
        if (QTest::currentTestFailed()) {
            qWarning("the case that failed: %s", c.name);
            return;
        }
        endOnAFreshPage();
    }
}

void TestRestore::saysWhatIsLost(const QString& first, const QString& script, bool killWhileRunning,
                                 const QString& said, int atoms)
{
    // Each case deletes this file further down, so it is copied anew here, as a second molecule
    // with the contents of caffeine.xyz.
    QFile::remove(u"gone.xyz"_s);
    QVERIFY(
        QFile::copy(QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_s, u"gone.xyz"_s));
    QFile::remove(u"protease.pdb"_s);
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    send(first);
    QVERIFY(
        waitForState([&](const QVariantMap& s) { return s[u"atoms"_s].toInt() == atoms; }, 15000));
    // Taken between the two sends, so that the wait below can tell the second line from the first.
    const QString before = state().value(u"lastTag"_s).toString();
    send(script);
    // One wait for both kinds of case: the second line has been taken, and it is either finished
    // or still running, as the case asks.
    QVERIFY(waitForState(
        [&](const QVariantMap& s) {
            return s[u"lastTag"_s].toString() != before &&
                   s[u"busy"_s].toBool() == killWhileRunning;
        },
        30000));
    // Removed after the page has read it and before the kill, so that only the replay misses it.
    QFile::remove(u"gone.xyz"_s);
    if (!killWhileRunning)
        QTest::qWait(1500); // the view is saved within a second

    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QVERIFY(killRenderer());
    QVERIFY(reloaded.wait(15000));
    // The expected part has to appear on a page that is idle again. For the killed line this
    // already shows that it did not simply resume.
    QVERIFY(waitForState(
        [&](const QVariantMap& s) {
            return !s[u"busy"_s].toBool() && s[u"status"_s].toString().contains(said);
        },
        20000));
    const QVariantMap after = state();
    QVERIFY2(after[u"status"_s].toString().startsWith(u"viewer restarted: "_s),
             qPrintable(after[u"status"_s].toString()));
    // What could be brought back is there, and the line is not run again.
    QCOMPARE(after[u"atoms"_s].toInt(), atoms);
    // A second for a line started late to show itself: the slow script would keep the page busy
    // far beyond this.
    QTest::qWait(1000);
    QVERIFY(!state()[u"busy"_s].toBool());
}

int main(int argc, char* argv[])
{
    // Engine setup goes before the application object, as Qt requires for some of it.
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestRestore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restore.moc"
