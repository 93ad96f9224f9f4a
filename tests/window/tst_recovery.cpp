// Faults from outside the program: a renderer that dies, a file that never
// finishes arriving. The viewer must come back, or say why it does not.
#include "browserengine.h"
#include "form1.h"
#include "localfileguard.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "restartbudget.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Runs a real window and browser engine inside a temporary folder, breaks something around them,
// and checks what the viewer says and whether it still takes commands. For the tests that need a
// window, init() builds a new report and window and cleanup() closes the window, then fails the
// test if the report still holds a message. Commands go in through the script box and its button;
// answers are read by polling the page's state until a condition holds or time runs out. A test
// that provokes a message therefore has to check it and clear it before it ends. The two table
// tests, for the restart budget and the local file check, call their code directly and open no
// window.
class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void restartBudget_data();
    void restartBudget();
    void killedRendererComesBackWithTheLastCommand();
    void rendererThatKeepsDyingIsNotReloadedForever();
    void fifoGivenToLoad_data();
    void fifoGivenToLoad();
    void fifoInPlaceOfTheCommandFile();
    void linkInPlaceOfTheCommandFile();
    void refusedLocalFiles_data();
    void refusedLocalFiles();

private:
    QVariant evaluate(const QString& script);
    QVariantMap state() { return m_page.state(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs);
    bool killRenderer();
    void send(const QString& script);

    QTemporaryDir m_workDir;
    // Declared before m_form, so it is destroyed after it: the page is opened with a raw pointer
    // to this report.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Bound to m_form, which nothing in this class assigns: open() is what fills it. It has to
    // stay declared after m_form.
    PageSession m_page{m_form, 2000, false};
};

QVariant TestRecovery::evaluate(const QString& script)
{
    return m_page.evaluate(script);
}

bool TestRecovery::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    return m_page.waitForState(done, timeoutMs);
}

bool TestRecovery::killRenderer()
{
    const qint64 pid = m_form->WebBrowser2->renderProcessPid();
    // kill() given 0 signals this test's own process group, and given -1 every process it may
    // reach, so no such pid may get through.
    if (pid <= 0)
        return false;
    // The spy is connected before the signal is sent, so the death cannot be reported unseen. The
    // result is true only if the kill succeeded and the report came within 10 s.
    QSignalSpy ended(m_form->WebBrowser2, &WebBrowser::rendererTerminated);
    return ::kill(pid_t(pid), SIGKILL) == 0 && ended.wait(10000);
}

// The click is handled before this returns, so the report and Text2 can be checked at once. What
// the page makes of the line comes later and needs waitForState().
void TestRecovery::send(const QString& script)
{
    m_form->Text1->setText(script);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
}

void TestRecovery::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // The tests use bare names such as vaskcmd.js, which resolve against the current folder; this
    // keeps them all inside the temporary one.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
}

void TestRecovery::init()
{
    const QByteArray test = QTest::currentTestFunction();
    // These two leave m_form null, which is how cleanup() knows there is nothing to close. init()
    // runs for every data row, and the name compared here is the function's, without the row.
    if (test == "restartBudget" || test == "refusedLocalFiles")
        return;
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
}

void TestRecovery::cleanup()
{
    if (!m_form)
        return;
    // The window goes first and the report is read afterwards, so a message raised while closing
    // fails the test too.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestRecovery::restartBudget_data()
{
    QTest::addColumn<QList<qint64>>("deaths"); // ms on a steady clock
    QTest::addColumn<QList<bool>>("restarted");
    // The third death within a minute is the one refused.
    QTest::newRow("three quick") << QList<qint64>{0, 1000, 2000} << QList<bool>{true, true, false};
    // At 70000 the death at 0 is over a minute old, and at 100000 the one at 40000 is exactly a
    // minute old. Two deaths count each time, so both restarts are allowed.
    QTest::newRow("spread out") << QList<qint64>{0, 40000, 70000, 100000}
                                << QList<bool>{true, true, true, true};
    // 59999 ms after the first death all three still count, so the third is refused.
    QTest::newRow("third just inside the minute")
        << QList<qint64>{0, 30000, 59999} << QList<bool>{true, true, false};
    // At 60000 the death at 0 is exactly a minute old and no longer counts, which leaves two. At
    // 61000 those at 30000, 60000 and 61000 make three.
    QTest::newRow("first falls out")
        << QList<qint64>{0, 30000, 60000, 61000} << QList<bool>{true, true, true, false};
}

void TestRecovery::restartBudget()
{
    QFETCH(QList<qint64>, deaths);
    QFETCH(QList<bool>, restarted);
    // One budget serves the whole row, since each answer depends on the deaths passed in before
    // it.
    RestartBudget budget;
    QList<bool> got;
    for (qint64 at : deaths)
        got << budget.allowRestart(at);
    QCOMPARE(got, restarted);
    // After a reset even the same instant that was just refused is allowed: no earlier death may
    // count any more.
    budget.reset();
    QVERIFY(budget.allowRestart(deaths.last()));
}

void TestRecovery::killedRendererComesBackWithTheLastCommand()
{
    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }, 15000));
    const QString shown = m_form->Text2->toPlainText();
    // Read in a lambda so that the file is closed again before the renderer is killed.
    const QByteArray file = [] {
        QFile f(u"vaskcmd.js"_s);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QElapsedTimer sinceDeath;
    QVERIFY(killRenderer());
    // killRenderer() returns once the death has been reported, so the time printed runs from that
    // report, not from the kill itself.
    sinceDeath.start();
    // Back by itself, with the molecule the last command loaded. Questions
    // to a page that is still loading hold it up, so none before it is in.
    QVERIFY(reloaded.wait(15000));
    // loadFinished only says that the page is in. The 24 atoms show that the last command ran
    // again on it.
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }, 15000));
    qInfo("viewer back %lld ms after the renderer died", sinceDeath.elapsed());
    const QString status = state().value(u"status"_s).toString();
    // The status is the restart note with its reason, followed by the replayed command's own
    // status. Only the two ends are compared.
    QVERIFY2(status.startsWith(u"viewer restarted: its renderer process was killed (signal 9"_s),
             qPrintable(status));
    QVERIFY2(status.endsWith(u"; caffeine.xyz: 24 atoms, 1 molecule"_s), qPrintable(status));
    // The restart touched neither the output box nor the command file.
    QCOMPARE(m_form->Text2->toPlainText(), shown);
    QFile after(u"vaskcmd.js"_s);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), file);

    // It takes new commands, and the note goes with the next one.
    QTest::mouseClick(m_form->Command4, Qt::LeftButton);
    // The whole status has to equal "spin on", so a restart note left in front of it would fail
    // here.
    QVERIFY(waitForState(
        [](const QVariantMap& s) {
            return s[u"spinning"_s].toBool() && s[u"status"_s].toString() == u"spin on";
        },
        10000));
    // A reload the user asks for later is not called a restart.
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    // The refreshed page runs the last command again, so spinning returns without a click on
    // Command4.
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"spinning"_s].toBool(); }, 15000));
    QCOMPARE(state().value(u"status"_s).toString(), u"spin on"_s);
}

void TestRecovery::rendererThatKeepsDyingIsNotReloadedForever()
{
    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }, 15000));
    // The loop stops one death short of the limit. With the three deaths named in the message
    // below, it covers deaths 1 and 2, and the kill after it is the third. They count together
    // only within one minute; the waits are upper limits and end as soon as their condition holds.
    for (int death = 1; death < RestartBudget::deathsThatStop; ++death) {
        QSignalSpy reloaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
        QVERIFY(killRenderer());
        QVERIFY(reloaded.wait(20000));
        QVERIFY(
            waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }, 15000));
        QVERIFY(!m_form->WebBrowser2->restartsStopped());
    }
    QVERIFY(killRenderer());
    // No reload: the viewer area says what happened and what to do.
    QVERIFY(m_form->WebBrowser2->restartsStopped());
    auto* note = m_form->WebBrowser2->findChild<QLabel*>(u"viewerStopped"_s);
    QVERIFY(note);
    QVERIFY(note->isVisible());
    // The note has to cover the whole viewer area, so that nothing of the dead page shows around
    // it.
    QCOMPARE(note->geometry(), m_form->WebBrowser2->rect());
    const QString message = note->text();
    QVERIFY2(message.contains(u"was killed"_s) && message.contains(u"3 times within a minute"_s) &&
                 message.contains(u"\"refresh page\""_s),
             qPrintable(message));
    // The event loop runs for a second, time enough for an unwanted reload to start. A pid of 0
    // then shows that no renderer was brought up.
    QTest::qWait(1000);
    QCOMPARE(m_form->WebBrowser2->renderProcessPid(), 0);

    // "refresh page" tries again, with the last command, and the count starts afresh.
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }, 15000));
    QVERIFY(!m_form->WebBrowser2->restartsStopped());
    // This uses the pointer found earlier, so the label has to be hidden on a restart and not
    // deleted.
    QVERIFY(!note->isVisible());
    // This is the fourth death of the test. The page comes back from it only because the refresh
    // cleared the three before it.
    QVERIFY(killRenderer());
    // wait() needs a new emission after it is called, so the refresh already recorded by this spy
    // does not satisfy it.
    QVERIFY(loaded.wait(20000));
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_s].toInt() == 24; }, 15000));
}

void TestRecovery::fifoGivenToLoad_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<QString>("reason");
    // The host refuses it before the engine opens it.
    QTest::newRow("refused by the host")
        << true << u"it is a FIFO (named pipe), not a file: it may never finish arriving"_s;
    // Without that, the engine waits for a writer, and the page's own time
    // limit is what frees the next command.
    QTest::newRow("page's time limit")
        << false << u"timed out after 5 s without data: the file never finished arriving"_s;
}

void TestRecovery::fifoGivenToLoad()
{
    QFETCH(bool, guarded);
    QFETCH(QString, reason);
    // This has to come before the load is sent, so that the request reaches the engine and the
    // page's own limit is put to the test.
    if (!guarded)
        m_form->WebBrowser2->setRequestGuardEnabled(false);
    const QString fifo = QDir::current().absoluteFilePath(u"never.xyz"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // A writer that opens and closes gives a waiting reader its end of file.
    const auto release = [&fifo] {
        // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it. That is
        // the normal case when the host refused the file, and a blocking open would hang the test
        // there.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    };
    // The order matters: once the name is removed, no writer could reach a reader still waiting.
    // The guard also covers a QVERIFY that returns early.
    const auto cleanUp = qScopeGuard([&] {
        release();
        QFile::remove(fifo);
    });
    // Every status the strip shows, so the error is seen even once replaced.
    evaluate(u"window.statusSeen = [];"
             u"new MutationObserver(function (records) {"
             u"  records.forEach(function (r) {"
             u"    r.addedNodes.forEach(function (n) { statusSeen.push(n.textContent); });"
             u"  });"
             u"}).observe(document.getElementById('status'), {childList: true});"_s);

    send(u"load \"%1\""_s.arg(fifo));
    // The file holds one line: the load must have started before the next
    // command replaces it. That one waits its turn behind the load.
    const double loadTag = m_form->Text2->toPlainText().section(u',', -1).chopped(1).toDouble();
    QVERIFY(waitForState(
        [loadTag](const QVariantMap& s) { return s[u"lastTag"_s].toDouble() == loadTag; }, 5000));
    send(u"background white"_s);
    // Both values go into one arg() call, which fills %1 in both places and leaves a percent sign
    // inside the path alone.
    const QString expected = u"error: load \"%1\": cannot read %1 (%2)"_s.arg(fifo, reason);
    // The list of statuses seen is searched, not the current one, which the queued command may
    // already have replaced. The 15 s leave room for the page's own 5 s limit.
    QVERIFY2(
        QTest::qWaitFor([&] { return evaluate(u"statusSeen"_s).toStringList().contains(expected); },
                        15000),
        qPrintable(evaluate(u"statusSeen"_s).toStringList().join(u'\n')));
    // An engine still waiting on the FIFO holds up every file read, the
    // command file's too; once it is let go, the queued command runs.
    release();
    QVERIFY(waitForState(
        [](const QVariantMap& s) {
            return s[u"background"_s].toString() == u"#ffffff" && !s[u"busy"_s].toBool();
        },
        15000));
    send(u"echo still here"_s);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_s].toString() == u"still here"; }, 10000));
}

void TestRecovery::fifoInPlaceOfTheCommandFile()
{
    const QString name = u"vaskcmd.js"_s;
    // The window has already written the file, and mkfifo() fails on a name that exists.
    QVERIFY(QFile::remove(name));
    QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
    const auto cleanUp = qScopeGuard([&name] { QFile::remove(name); });
    send(u"echo lost"_s);
    // The refusal is reported during the click, so no wait is needed. Exactly one message may come
    // of it.
    QCOMPARE(m_report->messages.size(), 1);
    QVERIFY(m_report->messages[0].contains(u"vaskcmd.js is a FIFO (named pipe)"_s));
    // Without this, cleanup() would take the expected message for a failure.
    m_report->messages.clear();
    // The page's own read of it is refused too, and says so, instead of
    // holding every later read.
    QVERIFY(waitForState(
        [](const QVariantMap& s) {
            return s[u"status"_s].toString() ==
                   u"error: cannot read the command file vaskcmd.js (it is a FIFO (named pipe), "
                   u"not a file: it may never finish arriving)";
        },
        15000));
    // With the FIFO gone, the next send creates an ordinary file, and the page has to pick it up
    // without a reload.
    QVERIFY(QFile::remove(name));
    send(u"echo back"_s);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"status"_s].toString() == u"back"; },
                         15000));
}

void TestRecovery::linkInPlaceOfTheCommandFile()
{
    // The link's target holds a line the program did not write: it must not run.
    const QString name = u"vaskcmd.js"_s;
    const QString target = m_workDir.filePath(u"elsewhere.txt"_s);
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A well-formed line with a tag of its own: a page that followed the link would run it and
    // show "through the link".
    file.write("docmd(\"echo through the link\",0.25)\r\n");
    file.close();
    QVERIFY(QFile::remove(name));
    QVERIFY(QFile::link(target, name));
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(name);
        QFile::remove(target);
    });
    send(u"echo lost"_s);
    QCOMPARE(m_report->messages.size(), 1);
    QVERIFY(m_report->messages[0].contains(u"vaskcmd.js is a symbolic link"_s));
    m_report->messages.clear();
    QVERIFY(waitForState(
        [](const QVariantMap& s) {
            return s[u"status"_s].toString() ==
                   u"error: cannot read the command file vaskcmd.js (it is a symbolic link; vask "
                   u"reads only a regular file there)";
        },
        15000));
    QVERIFY(state()[u"status"_s].toString() != u"through the link"_s);
    // This removes the link itself and leaves its target, so the next send writes a new file under
    // the name.
    QVERIFY(QFile::remove(name));
    send(u"echo back"_s);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"status"_s].toString() == u"back"; },
                         15000));
}

void TestRecovery::refusedLocalFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isCommandFile");
    QTest::addColumn<QString>("reason"); // null: left to the page
    const QString fifo = m_workDir.filePath(u"pipe.xyz"_s);
    const QString regular = m_workDir.filePath(u"plain.xyz"_s);
    const QString toDevice = m_workDir.filePath(u"zero.xyz"_s);
    ::mkfifo(QFile::encodeName(fifo).constData(), 0644);
    // Left empty, as the check is about what kind of thing the path names, not what is in it.
    QFile file(regular);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QFile::link(u"/dev/zero"_s, toDevice);
    const QString toRegular = m_workDir.filePath(u"link.xyz"_s);
    QFile::link(regular, toRegular);
    QTest::newRow("regular file") << regular << false << QString();
    // A folder and a missing file are not refused here: neither keeps a reader waiting, and the
    // page reports them itself.
    QTest::newRow("folder") << m_workDir.path() << false << QString();
    QTest::newRow("missing") << m_workDir.filePath(u"gone.xyz"_s) << false << QString();
    QTest::newRow("FIFO")
        << fifo << false
        << u"it is a FIFO (named pipe), not a file: it may never finish arriving"_s;
    QTest::newRow("device") << u"/dev/null"_s << false << u"it is a device, not a file"_s;
    // For ordinary files a link is judged by what it leads to: this one is refused as a device,
    // while the link to a plain file passes.
    QTest::newRow("link to a device") << toDevice << false << u"it is a device, not a file"_s;
    QTest::newRow("link to a file") << toRegular << false << QString();
    QTest::newRow("command file") << regular << true << QString();
    QTest::newRow("command file missing") << m_workDir.filePath(u"gone.js"_s) << true << QString();
    // The same link passes as an ordinary file above; only the flag differs. In place of the
    // command file, a link is refused whatever it leads to.
    QTest::newRow("command file as a link")
        << toRegular << true << u"it is a symbolic link; vask reads only a regular file there"_s;
}

void TestRecovery::refusedLocalFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, isCommandFile);
    QFETCH(QString, reason);
    // No refusal comes back as an empty optional, turned into a null string here to match the
    // table.
    QCOMPARE(refusedLocalFile(path, isCommandFile).value_or(QString()), reason);
}

int main(int argc, char* argv[])
{
    // Called before the application object exists, because Qt accepts some engine setup, such as
    // shared OpenGL contexts, only then.
    configureBrowserEngine();
    QApplication app(argc, argv);
    // Declared after app, so a window the test still holds is destroyed while the application
    // exists.
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
