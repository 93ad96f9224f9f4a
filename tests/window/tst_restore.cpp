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
    QVariantMap state() { return evaluate(u"window.vaskState ? vaskState() : null"_qs).toMap(); }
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
};

QVariant TestRestore::evaluate(const QString& script)
{
    return evaluateInPage(m_form->WebBrowser2, script, 2000);
}

bool TestRestore::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    QVariantMap last;
    const bool reached = waitForPageState([this] { return state(); }, done, timeoutMs, last);
    if (!reached)
        qWarning() << "page state stayed" << last << "at" << m_form->WebBrowser2->url()
                   << "renderer" << m_form->WebBrowser2->renderProcessPid();
    return reached;
}

bool TestRestore::killRenderer()
{
    const qint64 pid = m_form->WebBrowser2->renderProcessPid();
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
    QVERIFY(
        waitForState([](const QVariantMap& s) { return !s.value(u"lastTag"_qs).isNull(); }, 15000));
}

void TestRestore::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    m_report = std::make_unique<RecordingReport>();
    m_form = std::make_unique<Form1>(m_report.get());
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(loaded.wait(20000));
    QVERIFY(
        waitForState([](const QVariantMap& s) { return !s.value(u"lastTag"_qs).isNull(); }, 15000));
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

void TestRestore::sessionStorageOutlivesTheRenderer()
{
    // The page keeps its journal there: the browser process holds it, so a
    // reload after the renderer died finds what the dead one wrote.
    QCOMPARE(
        evaluate(
            u"sessionStorage.setItem('vask.probe', 'kept'); sessionStorage.getItem('vask.probe')"_qs)
            .toString(),
        u"kept"_qs);
    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QVERIFY(killRenderer());
    QVERIFY(reloaded.wait(15000));
    QVERIFY(
        waitForState([](const QVariantMap& s) { return !s.value(u"lastTag"_qs).isNull(); }, 15000));
    QCOMPARE(evaluate(u"sessionStorage.getItem('vask.probe')"_qs).toString(), u"kept"_qs);
}

// What the page shows, as it tells it; the status and counters of drawing
// and reading are not the scene.
static QVariantMap sceneOf(const QVariantMap& state)
{
    QVariantMap scene = state;
    for (const QString& key :
         {u"status"_qs, u"framesDrawn"_qs, u"lastTag"_qs, u"busy"_qs, u"failed"_qs})
        scene.remove(key);
    return scene;
}

// Each case on a fresh page ("refresh page" empties the journal).
void TestRestore::killedRendererBringsBackTheScene()
{
    const QList<std::pair<const char*, QStringList>> cases = {
        {"protein: colour, style, names, labels, measure, view",
         QStringList{u"load protease.pdb; color yellow chain B"_qs, u"style sphere"_qs,
                     u"select lig ligand; label lig and elem N element; color red lig; "
                     "measure lig and name O1, chain A and resi 25 and name OD1"_qs,
                     u"rotate y 40; zoom 150; background white; projection orthographic"_qs}},
        {"load inside a script, surface, spin",
         QStringList{u"load caffeine.xyz"_qs, u"script setup.txt"_qs,
                     u"show surface resn ARQ; label resi 25 and name CA residue; spin on"_qs}},
        {"frames, added molecule, frame shown",
         QStringList{u"load frames.xyz; load caffeine.xyz add; style stick model 2"_qs,
                     u"frame 3; color green model 1; rotate x 20"_qs}},
    };
    for (const auto& [name, scripts] : cases) {
        sceneComesBack(scripts);
        if (QTest::currentTestFailed()) {
            qWarning("the case that failed: %s", name);
            return;
        }
        endOnAFreshPage();
    }
}

void TestRestore::sceneComesBack(const QStringList& scripts)
{
    QFile::remove(u"protease.pdb"_qs);
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_qs));
    {
        QFile setup(u"setup.txt"_qs);
        QVERIFY(setup.open(QIODevice::WriteOnly | QIODevice::Truncate));
        setup.write(
            "color blue\nload protease.pdb\nselect pocket byres (protein within 5 of ligand)\n"
            "hide everything; show stick pocket; show ball-and-stick ligand\n");
        QFile frames(u"frames.xyz"_qs);
        QVERIFY(frames.open(QIODevice::WriteOnly | QIODevice::Truncate));
        frames.write(
            "2\none\nO 0 0 0\nH 1 0 0\n2\ntwo\nO 0 0 0\nH 1.5 0 0\n2\nthree\nO 0 0 0\nH 2 0 0\n");
    }
    for (const QString& script : scripts) {
        const qint64 tag = state().value(u"lastTag"_qs).toDouble() * 1e7;
        send(script);
        QVERIFY(waitForState(
            [tag](const QVariantMap& s) {
                return qint64(s[u"lastTag"_qs].toDouble() * 1e7) != tag && !s[u"busy"_qs].toBool();
            },
            20000));
        const QString status = state().value(u"status"_qs).toString();
        QVERIFY2(!status.contains(u"error"_qs), qPrintable(status));
    }
    // The page saves its view at most a second after it changed.
    QTest::qWait(1500);
    const QVariantMap before = sceneOf(state());
    const QString looks = u"JSON.stringify(vaskInspect('all').map(function (a) { "
                          "return [a.reps, a.color, a.colorscheme, a.x, a.y, a.z]; }))"_qs;
    const QString labels = u"JSON.stringify(vaskViewerLabels())"_qs;
    const QString looksBefore = evaluate(looks).toString();
    const QString labelsBefore = evaluate(labels).toString();
    QVERIFY(before[u"atoms"_qs].toInt() > 0);

    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QElapsedTimer sinceDeath;
    QVERIFY(killRenderer());
    sinceDeath.start();
    QVERIFY(reloaded.wait(15000));
    QVERIFY(waitForState(
        [](const QVariantMap& s) {
            return !s[u"busy"_qs].toBool() &&
                   s[u"status"_qs].toString().contains(u", and what was shown is back"_qs);
        },
        20000));
    qInfo("scene back %lld ms after the renderer died", sinceDeath.elapsed());
    // Spinning turns the view on; the rest is as it was (a surface may
    // still be on its way when the statements are back).
    const auto still = [&before](QVariantMap scene) {
        if (before[u"spinning"_qs].toBool())
            scene.remove(u"view"_qs);
        return scene;
    };
    QVariantMap after;
    (void)QTest::qWaitFor(
        [&] {
            after = sceneOf(state());
            return still(after) == still(before);
        },
        10000);
    QCOMPARE(still(after), still(before));
    QCOMPARE(evaluate(looks).toString(), looksBefore);
    QCOMPARE(evaluate(labels).toString(), labelsBefore);
    if (scripts.join(u' ').contains(u"select lig"_qs)) {
        // Names given with select are back too.
        send(u"count lig"_qs);
        QVERIFY(waitForState(
            [](const QVariantMap& s) { return s[u"status"_qs].toString() == u"42 atoms"_qs; },
            5000));
    }
}

void TestRestore::restartSaysWhatItCouldNotBringBack()
{
    struct Case
    {
        const char* name;
        QString first;
        QString script;
        bool killWhileRunning;
        QString said;
        int atoms;
    };
    QStringList colours;
    for (int i = 0; i < 5000; ++i)
        colours << (i % 2 ? u"color red"_qs : u"color blue"_qs);
    QStringList slow;
    for (int i = 0; i < 19000; ++i)
        slow << u"count all within 9 of all"_qs;
    const QList<Case> cases = {
        {"more than the journal keeps", u"load caffeine.xyz"_qs, colours.join(u';'), false,
         u", and could not replay everything: the journal kept the first 5,000 statements since "
         "the last load and not the 1 after them (it keeps at most 5,000 statements, 1,000,000 "
         "characters)"_qs,
         24},
        {"a file that is gone", u"load caffeine.xyz"_qs, u"load gone.xyz add"_qs, false,
         u", and could not replay everything: 1 statement failed (load gone.xyz add: cannot read"_qs,
         24},
        {"the line that was running", u"load protease.pdb"_qs, slow.join(u';'), true,
         u"; not run again, as it was running when the viewer died: count all within 9 of all;"_qs,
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
    QFile::remove(u"gone.xyz"_qs);
    QVERIFY(
        QFile::copy(QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_qs, u"gone.xyz"_qs));
    QFile::remove(u"protease.pdb"_qs);
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_qs));
    send(first);
    QVERIFY(
        waitForState([&](const QVariantMap& s) { return s[u"atoms"_qs].toInt() == atoms; }, 15000));
    const QString before = state().value(u"lastTag"_qs).toString();
    send(script);
    QVERIFY(waitForState(
        [&](const QVariantMap& s) {
            return s[u"lastTag"_qs].toString() != before &&
                   s[u"busy"_qs].toBool() == killWhileRunning;
        },
        30000));
    QFile::remove(u"gone.xyz"_qs);
    if (!killWhileRunning)
        QTest::qWait(1500); // the view is saved within a second

    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QVERIFY(killRenderer());
    QVERIFY(reloaded.wait(15000));
    QVERIFY(waitForState(
        [&](const QVariantMap& s) {
            return !s[u"busy"_qs].toBool() && s[u"status"_qs].toString().contains(said);
        },
        20000));
    const QVariantMap after = state();
    QVERIFY2(after[u"status"_qs].toString().startsWith(u"viewer restarted: "_qs),
             qPrintable(after[u"status"_qs].toString()));
    // What could be brought back is there, and the line is not run again.
    QCOMPARE(after[u"atoms"_qs].toInt(), atoms);
    QTest::qWait(1000);
    QVERIFY(!state()[u"busy"_qs].toBool());
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestRestore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restore.moc"
