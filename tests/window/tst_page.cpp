// The whole road of a command: button, command file, page, viewer, in the
// real browser engine.
#include "browserengine.h"
#include "form1.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <memory>

namespace {

// Writes the command file as some other program would.
void writeFromOutside(const QByteArray& content, const QString& how = u"write"_qs)
{
    QProcess shell;
    const QString script = how == u"replace"
                               ? u"printf '%s' \"$1\" > vaskcmd.new && mv vaskcmd.new vaskcmd.js"_qs
                               : u"printf '%s' \"$1\" > vaskcmd.js"_qs;
    shell.start(u"sh"_qs, {u"-c"_qs, script, u"sh"_qs, QString::fromUtf8(content)});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.exitCode(), 0);
}

} // namespace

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
    void withoutWebGlThePageSaysSo();

private:
    QVariant evaluate(const QString& script);
    QVariantMap state() { return evaluate(u"window.vaskState ? vaskState() : null"_qs).toMap(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs = 15000);

    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
};

QVariant TestPage::evaluate(const QString& script)
{
    QVariant result;
    bool done = false;
    m_form->WebBrowser2->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("no answer from the page to %s", qPrintable(script));
    return result;
}

bool TestPage::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    QVariantMap last;
    const bool reached = QTest::qWaitFor(
        [&] {
            last = state();
            return !last.isEmpty() && done(last);
        },
        timeoutMs);
    if (!reached)
        qWarning() << "page state stayed" << last;
    return reached;
}

void TestPage::initTestCase()
{
    // Started away from its own folder, as users do: the page comes from the
    // program's folder, the command file lives here.
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QDir(QCoreApplication::applicationDirPath()) != QDir::current());
}

void TestPage::init()
{
    m_report = std::make_unique<RecordingReport>();
    m_form = std::make_unique<Form1>(m_report.get());
    QSignalSpy loaded(m_form->WebBrowser2, &QWebEngineView::loadFinished);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Asking the page for its state while it still loads holds the load up
    // by seconds; the start-up reset line runs as part of the load.
    QVERIFY(loaded.wait(20000));
    QVERIFY(waitForState([](const QVariantMap& s) { return !s.value(u"lastTag"_qs).isNull(); }));
    QVERIFY2(state().value(u"webgl"_qs).toBool(), "no WebGL in the engine");
}

void TestPage::cleanup()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestPage::fixedButtonsChangeTheViewer()
{
    QCOMPARE(state().value(u"background"_qs).toString(), u"#000000"_qs);
    QCOMPARE(state().value(u"atoms"_qs).toInt(), 0);

    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_qs].toInt() == 24; }));

    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"background"_qs].toString() == u"#ffffff"; }));

    QTest::mouseClick(m_form->Command4, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"spinning"_qs].toBool(); }));
    // A spinning view keeps turning by itself.
    const QVariantList turning = state().value(u"view"_qs).toList();
    QVERIFY(waitForState([&](const QVariantMap& s) { return s[u"view"_qs].toList() != turning; }));

    QTest::mouseClick(m_form->Command5, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return !s[u"spinning"_qs].toBool(); }));
    const QVariantList still = state().value(u"view"_qs).toList();
    QTest::qWait(300);
    QCOMPARE(state().value(u"view"_qs).toList(), still);
    // The molecule and background stay through the spin commands.
    QCOMPARE(state().value(u"atoms"_qs).toInt(), 24);
    QCOMPARE(state().value(u"background"_qs).toString(), u"#ffffff"_qs);
}

void TestPage::executeTurnsTheView()
{
    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"atoms"_qs].toInt() == 24 && !s[u"busy"_qs].toBool();
    }));
    const QVariantList before = state().value(u"view"_qs).toList();
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_qs].toString() == u"rotate x 30;;"; }));
    QVERIFY(state().value(u"view"_qs).toList() != before);
}

void TestPage::lineFromAnotherProcessRuns_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten in place") << u"write"_qs;
    QTest::newRow("replaced by a new file") << u"replace"_qs;
}

void TestPage::lineFromAnotherProcessRuns()
{
    QFETCH(QString, how);
    writeFromOutside("docmd(\"echo from outside\",0.25)\r\n", how);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_qs].toString() == u"from outside"; }));
    // After a replacement the new file is still followed.
    writeFromOutside("docmd(\"echo again\",0.5)\r\n");
    QVERIFY(
        waitForState([](const QVariantMap& s) { return s[u"status"_qs].toString() == u"again"; }));
    QVERIFY(m_report->messages.isEmpty());
}

void TestPage::refreshReplaysTheLastCommand()
{
    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"background"_qs].toString() == u"#ffffff"; }));
    const QString shown = m_form->Text2->toPlainText();

    QSignalSpy loaded(m_form->WebBrowser2, &QWebEngineView::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    // A fresh page starts black; white again means the last line was replayed.
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"background"_qs].toString() == u"#ffffff"; }));
    QCOMPARE(m_form->Text2->toPlainText(), shown);
}

void TestPage::hostileCommandFileRunsNoScript()
{
    writeFromOutside(
        "docmd(\"echo harmless\",0.5);window.vaskHacked=1;docmd(\"echo hacked\",0.6)\r\n");
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"status"_qs].toString().startsWith(u"error:"); }));
    QCOMPARE(evaluate(u"typeof window.vaskHacked"_qs).toString(), u"undefined"_qs);
    const QString status = state().value(u"status"_qs).toString();
    QVERIFY2(status.contains(u"vaskcmd.js"_qs), qPrintable(status));

    // The next good line from the program still runs.
    m_form->Text1->setText(u"echo after"_qs);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(
        waitForState([](const QVariantMap& s) { return s[u"status"_qs].toString() == u"after"; }));
}

void TestPage::badStatementIsReportedAndViewerGoesOn()
{
    m_form->Text1->setText(u"background white\r\nload no-such-file.xyz\r\nspin on"_qs);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_qs].toString().startsWith(u"error:") && !s[u"busy"_qs].toBool();
    }));
    const QVariantMap after = state();
    QVERIFY2(after[u"status"_qs].toString().contains(u"no-such-file.xyz"_qs),
             qPrintable(after[u"status"_qs].toString()));
    // What ran before the error stays; what came after it did not run.
    QCOMPARE(after[u"background"_qs].toString(), u"#ffffff"_qs);
    QVERIFY(!after[u"spinning"_qs].toBool());

    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"atoms"_qs].toInt() == 24; }));

    // A folder by a molecule's name is named as a folder, not as a bad file.
    QVERIFY(QDir().mkpath(u"folder.xyz"_qs));
    m_form->Text1->setText(
        u"load \"%1\""_qs.arg(QDir::current().absoluteFilePath(u"folder.xyz"_qs)));
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_qs].toString().endsWith(u"(it is a folder, not a file)"_qs);
    }));
    QCOMPARE(state().value(u"atoms"_qs).toInt(), 24);
}

void TestPage::withoutWebGlThePageSaysSo()
{
    m_form->WebBrowser2->settings()->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    QSignalSpy loaded(m_form->WebBrowser2, &QWebEngineView::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    QVERIFY(waitForState([](const QVariantMap& s) { return !s[u"webgl"_qs].toBool(); }));
    const QString shown = evaluate(u"document.getElementById('viewer').innerText"_qs).toString();
    QVERIFY2(shown.contains(u"WebGL is not available"_qs), qPrintable(shown));

    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_qs].toString().startsWith(u"error: background white: WebGL"_qs);
    }));
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_page.moc"
