/*
 * Drives the form through its own controls, by mouse, keyboard and clipboard, and checks what each
 * action leaves in the output box and in the command file, which should hold the same line, the
 * file's ending in CR LF. A new window and report are made for each test and each data row, so a
 * test begins with the window's own reset line already written. The number that ends a line
 * changes from press to press, so lines are compared with it cut off. A report left uncleared
 * fails the test, and tests that provoke one must clear it.
 */
#include "activation.h"
#include "browserengine.h"
#include "callline.h"
#include "commandfile.h"
#include "form1.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray commandFile()
{
    QFile file(QString::fromLatin1(vask::commandFileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The line with its tag cut off, and a check that the tag is a number in [0, 1).
QString withoutTag(const QString& line)
{
    // The script part is greedy, so quotes and commas inside it do not end it early, and the
    // option lets it run over line breaks. The number may have an exponent, as in 5e-05. From
    // docmd("spin on",0.5) the first group is docmd("spin on", with its comma.
    static const QRegularExpression tagged(uR"(^(docmd\(".*",)([0-9.e+-]+)\)$)"_s,
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto match = tagged.match(line);
    // Both failures return the line itself in a text that starts with "<", so no comparison with
    // an expected call can succeed and the test's output shows what was wrong.
    if (!match.hasMatch())
        return u"<not a call line: "_s + line + u'>';
    const double tag = match.captured(2).toDouble();
    if (!(tag >= 0.0 && tag < 1.0))
        return u"<tag out of range: "_s + line + u'>';
    return match.captured(1);
}

// Also records what the output box showed when each message came.
class WatchingReport : public RecordingReport
{
public:
    void show(const QString& message) override
    {
        // One text is added for each message. Clearing messages leaves the other list as it is, so
        // the two match by index only until then, and tests should look at its last entry.
        RecordingReport::show(message);
        shownWhenReported << (outputBox ? outputBox->toPlainText() : u"<no window yet>"_s);
    }
    // Borrowed from the form and valid only while that form lives. It stays null until a test sets
    // it, which can happen only after the form's constructor has returned.
    QPlainTextEdit* outputBox = nullptr;
    QStringList shownWhenReported;
};

} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void clientAreaAndResize();
    void noDefaultButton();
    void keyboardOrder();
    void loadResetsFileAndOpensPage();
    void buttonsSendTheirScripts_data();
    void buttonsSendTheirScripts();
    void sameButtonTwiceGivesNewTag();
    void executeSendsTypedText_data();
    void executeSendsTypedText();
    void pastedTextIsSentExactly_data();
    void pastedTextIsSentExactly();
    void refreshReloadsAndTouchesNothing();
    void unknownBrowserCommandIsReported();
    void unwritableCommandFileIsReportedAndKeepsWorking_data();
    void unwritableCommandFileIsReportedAndKeepsWorking();

private:
    QTemporaryDir m_workDir;
    // The form gets a bare pointer to this report, so the report is declared first and destroyed
    // last.
    std::unique_ptr<WatchingReport> m_report;
    std::unique_ptr<Form1> m_form;
};

void TestForm1::initTestCase()
{
    // Keep the command file out of the build tree, away from the page.
    QVERIFY(m_workDir.isValid());
    // The command file's name is relative, so this decides where every window in this program
    // writes it; it must happen before the first one is made.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
}

void TestForm1::init()
{
    // Without this, a file left by the test before could pass for one that this window wrote.
    QFile::remove(QString::fromLatin1(vask::commandFileName));
    // The old report can be replaced because cleanup has already destroyed the form that pointed
    // to it.
    m_report = std::make_unique<WatchingReport>();
    m_form = std::make_unique<Form1>(m_report.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestForm1::cleanup()
{
    // Destroyed before the check, so that messages from closing the window count as well.
    m_form.reset();
    // Tests that expect reports check and clear them; any other is a fault.
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestForm1::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");

    QTest::newRow("Text1") << u"Text1"_s << QRect(8, 32, 289, 65) << u"rotate x 30\r\n"_s;
    // The buttons stand 40 pixels apart and end at x = 176 + 121 = 297, the same right edge as the
    // text boxes, 8 + 289.
    QTest::newRow("Command6") << u"Command6"_s << QRect(176, 104, 121, 33) << u"execute"_s;
    QTest::newRow("Command1") << u"Command1"_s << QRect(176, 144, 121, 33) << u"refresh page"_s;
    QTest::newRow("Command2") << u"Command2"_s << QRect(176, 184, 121, 33) << u"background white"_s;
    QTest::newRow("Command3") << u"Command3"_s << QRect(176, 224, 121, 33)
                              << u"load caffeine.xyz"_s;
    QTest::newRow("Command4") << u"Command4"_s << QRect(176, 264, 121, 33) << u"spin on"_s;
    QTest::newRow("Command5") << u"Command5"_s << QRect(176, 304, 121, 33) << u"spin off"_s;
    // Text2's design text is replaced before the window shows; checked apart.
    QTest::newRow("Text2") << u"Text2"_s << QRect(8, 344, 289, 65) << QString();
    QTest::newRow("WebBrowser2") << u"WebBrowser2"_s << QRect(352, 32, 417, 369) << QString();
}

void TestForm1::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);

    // Only direct children are searched, so the geometry compared next is in the form's own
    // coordinates and no widget inside the browser can be taken for a control.
    auto* control = m_form->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isVisible());
    if (auto* button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), text);
    if (auto* box = qobject_cast<ScriptBox*>(control)) {
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Needed for keyboardOrder: a text box that kept Tab for itself would end the round there.
        QVERIFY(box->tabChangesFocus());
        QVERIFY(box->lineWrapMode() != QPlainTextEdit::NoWrap);
        // Null and not merely empty: a row with QString() opts out of the text check, while a row
        // with an empty literal would still be compared.
        if (!text.isNull())
            QCOMPARE(box->text(), text);
    }
}

void TestForm1::clientAreaAndResize()
{
    QCOMPARE(m_form->windowTitle(), u"Form1"_s);
    QCOMPARE(m_form->size(), QSize(862, 421));
    // Equal limits would mean a window of fixed size.
    QVERIFY(m_form->minimumSize() != m_form->maximumSize());

    const QRect browser = m_form->WebBrowser2->geometry();
    const QRect execute = m_form->Command6->geometry();
    m_form->resize(1200, 700);
    // The window system may carry out a resize later, so the size is waited for before the
    // controls are checked.
    QTRY_COMPARE(m_form->size(), QSize(1200, 700));
    QCOMPARE(m_form->WebBrowser2->geometry(), browser);
    QCOMPARE(m_form->Command6->geometry(), execute);
    // Narrower than the browser's left edge at x = 352, so the browser lies wholly outside the
    // window and must still keep its place.
    m_form->resize(300, 200);
    QTRY_COMPARE(m_form->size(), QSize(300, 200));
    QCOMPARE(m_form->WebBrowser2->geometry(), browser);
}

void TestForm1::noDefaultButton()
{
    // Enter on a focused button must not press it (a default or auto-default
    // button would), and Enter in the script box types a line break.
    const QString shown = m_form->Text2->toPlainText();
    // Any press would show here, even one that sends the same script again, since each line gets a
    // new tag.
    const QByteArray file = commandFile();
    for (QPushButton* button : m_form->findChildren<QPushButton*>()) {
        if (button == m_form->Command1)
            continue; // reloads the page, which shows in neither box
        button->setFocus();
        // Return is the key of the main block and Enter that of the keypad; Qt tells them apart,
        // so both are tried.
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter);
        QVERIFY2(m_form->Text2->toPlainText() == shown, qPrintable(button->text()));
        QVERIFY2(commandFile() == file, qPrintable(button->text()));
    }
    // At the end of the text, so the new line break follows the one already there and gives two CR
    // LF in a row.
    m_form->Text1->moveCursor(QTextCursor::End);
    QTest::keyClick(m_form->Text1, Qt::Key_Return);
    QCOMPARE(m_form->Text1->text(), u"rotate x 30\r\n\r\n"_s);
    QCOMPARE(m_form->Text2->toPlainText(), shown);
}

void TestForm1::keyboardOrder()
{
    // The focus the window gives its first control when it first shows.
    QCOMPARE(m_form->focusWidget(), static_cast<QWidget*>(m_form->Text1));
    // Xvfb has no window manager to activate the window for us.
    QVERIFY(activate(m_form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_form->Text1));
    // The browser stands in the order itself, or through a child of its own.
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    // The page has to be loaded before Tab can be expected to pass through the browser.
    QVERIFY(loaded.wait(20000));

    // The round starts from Text1, which has the focus now, and therefore ends with it. The order
    // differs from the places on the form: Command6 stands above Command1 but comes after
    // Command5.
    const QList<QWidget*> order{m_form->Command1, m_form->WebBrowser2, m_form->Command2,
                                m_form->Command3, m_form->Command4,    m_form->Command5,
                                m_form->Command6, m_form->Text2,       m_form->Text1};
    const auto holder = [this](QWidget* focused) -> QWidget* {
        if (focused && m_form->WebBrowser2->isAncestorOf(focused))
            return m_form->WebBrowser2;
        return focused;
    };
    for (QWidget* expected : order) {
        // The key goes to whichever widget has the focus now, which inside the browser may be a
        // child of it. The move is waited for, as the browser may pass the focus on later.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(holder(QApplication::focusWidget()), expected, 3000);
    }
}

void TestForm1::loadResetsFileAndOpensPage()
{
    const QString line = m_form->Text2->toPlainText();
    QCOMPARE(withoutTag(line), u"docmd(\"\","_s);
    QCOMPARE(commandFile(), line.toUtf8() + "\r\n");
    const QUrl page =
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + u"/vaskhost.htm"_s);
    // The address asked for is known at once, while url() is compared only after the page has
    // loaded.
    QCOMPARE(m_form->WebBrowser2->requestedUrl(), page);
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(m_form->WebBrowser2->url(), page);
    // The command file belongs in the working folder and not beside the program, unless the two
    // are the same folder.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + u"/vaskcmd.js"_s) ||
            QDir(QCoreApplication::applicationDirPath()) == QDir::current());
}

void TestForm1::buttonsSendTheirScripts_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sent");
    QTest::newRow("background white") << u"Command2"_s << u"background white"_s;
    QTest::newRow("load caffeine.xyz") << u"Command3"_s << u"load caffeine.xyz"_s;
    QTest::newRow("spin on") << u"Command4"_s << u"spin on"_s;
    QTest::newRow("spin off") << u"Command5"_s << u"spin off"_s;
    // The box starts with "rotate x 30" and a line break, and the break is sent as two semicolons.
    QTest::newRow("execute, initial text") << u"Command6"_s << u"rotate x 30;;"_s;
}

void TestForm1::buttonsSendTheirScripts()
{
    QFETCH(QString, button);
    QFETCH(QString, sent);
    auto* pushButton = m_form->findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    // What is sent is fixed in the program, not read from the caption.
    pushButton->setText(u"renamed"_s);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    const QString line = m_form->Text2->toPlainText();
    QCOMPARE(withoutTag(line), u"docmd(\"%1\","_s.arg(sent));
    QCOMPARE(commandFile(), line.toUtf8() + "\r\n");
}

void TestForm1::sameButtonTwiceGivesNewTag()
{
    QTest::mouseClick(m_form->Command4, Qt::LeftButton);
    const QString first = m_form->Text2->toPlainText();
    QTest::mouseClick(m_form->Command4, Qt::LeftButton);
    const QString second = m_form->Text2->toPlainText();
    QCOMPARE(withoutTag(first), u"docmd(\"spin on\","_s);
    QCOMPARE(withoutTag(second), withoutTag(first));
    // The script is the same, so the tag alone tells the second press from the first.
    QVERIFY(first != second);
    QCOMPARE(commandFile(), second.toUtf8() + "\r\n");
}

void TestForm1::executeSendsTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("empty box") << QString() << QString();
    QTest::newRow("one line") << u"spin"_s << u"spin"_s;
    QTest::newRow("typed line break") << u"zoom 50\nspin"_s << u"zoom 50;;spin"_s;
    // Each quote and each backslash gets a backslash before it, so echo "a\b" is sent as echo
    // \"a\\b\".
    QTest::newRow("quotes and backslash") << u"echo \"a\\b\""_s << uR"(echo \"a\\b\")"_s;
}

void TestForm1::executeSendsTypedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    m_form->Text1->clear();
    // Splitting an empty text gives one empty piece, so the loop runs once and types nothing.
    const QStringList lines = typed.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Return is pressed between pieces and not after the last: "zoom 50\nspin" makes two
        // pieces and one Return.
        if (i > 0)
            QTest::keyClick(m_form->Text1, Qt::Key_Return);
        QTest::keyClicks(m_form->Text1, lines[i]);
    }
    const QString before = m_form->Text1->toPlainText();
    QCOMPARE(before, typed.isNull() ? QString() : typed);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    QCOMPARE(withoutTag(m_form->Text2->toPlainText()), u"docmd(\"%1\","_s.arg(sent));
    QCOMPARE(m_form->Text1->toPlainText(), before);
}

void TestForm1::pastedTextIsSentExactly_data()
{
    QTest::addColumn<QString>("pasted");
    // Each would be rewritten by the editor's plain-text conversion or turned
    // into one of its own line breaks.
    QTest::newRow("no-break space") << u"echo a\u00a0b"_s;
    QTest::newRow("line separator") << u"echo a\u2028b"_s;
    QTest::newRow("paragraph separator") << u"echo a\u2029b"_s;
    QTest::newRow("astral characters") << u"echo \U0001F9EA\U00010348"_s;
    QTest::newRow("lone CR") << u"spin on\rspin off"_s;
    QTest::newRow("lone LF") << u"spin on\nspin off"_s;
    // Ends in a lone CR, directly before the CR LF that the test types after it, so the two breaks
    // must not be merged or shortened.
    QTest::newRow("CR LF and the rest") << u"a\r\n\rb\n\r\n\u2029\u2029c\r"_s;
}

void TestForm1::pastedTextIsSentExactly()
{
    QFETCH(QString, pasted);
    m_form->Text1->clear();
    QApplication::clipboard()->setText(pasted);
    m_form->Text1->paste();
    // Typed after it: the box's own line break, sent as CR LF.
    QTest::keyClick(m_form->Text1, Qt::Key_Return);
    QTest::keyClicks(m_form->Text1, u"end"_s);
    const QString script = pasted + u"\r\nend"_s;
    QCOMPARE(m_form->Text1->text(), script);

    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    const QString written = QString::fromUtf8(commandFile());
    QVERIFY2(written.endsWith(u"\r\n"_s), qPrintable(written));
    // The expected text is made with the program's own functions, so this checks that the box
    // hands over every character, not the rules of those functions. The CR LF is chopped off
    // because withoutTag expects the line to end at the bracket.
    QCOMPARE(withoutTag(written.chopped(2)),
             u"docmd(\"%1\","_s.arg(vask::escapeScript(vask::prepareScript(script))));
    QCOMPARE(m_form->Text1->text(), script);
}

void TestForm1::refreshReloadsAndTouchesNothing()
{
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    // The first load must be over, or its end could be taken for that of the refresh.
    QVERIFY(loaded.wait(20000));
    // Puts a line other than the reset line in the box and the file, so that a refresh which reset
    // them would be noticed.
    QTest::mouseClick(m_form->Command4, Qt::LeftButton);
    const QString shown = m_form->Text2->toPlainText();
    const QByteArray file = commandFile();

    QSignalSpy started(m_form->WebBrowser2, &WebBrowser::loadStarted);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(started.wait(10000));
    // The spy has already recorded the first load; wait returns true only for a further signal.
    QVERIFY(loaded.wait(20000));
    QCOMPARE(m_form->Text2->toPlainText(), shown);
    QCOMPARE(commandFile(), file);
    QVERIFY(m_report->messages.isEmpty());
}

void TestForm1::unknownBrowserCommandIsReported()
{
    // Each call gets one half wrong: a known command with an option of 0, then an unknown command
    // with a known option.
    m_form->WebBrowser2->ExecWB(WebBrowser::OLECMDID_REFRESH, 0, nullptr, nullptr);
    m_form->WebBrowser2->ExecWB(6, WebBrowser::OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr);
    QCOMPARE(m_report->messages.size(), 2);
    QVERIFY(m_report->messages[1].contains(u"command 6"_s));
    m_report->messages.clear();
}

void TestForm1::unwritableCommandFileIsReportedAndKeepsWorking_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << u"folder"_s << u"vaskcmd.js is a folder"_s;
    QTest::newRow("symlink") << u"symlink"_s << u"vaskcmd.js is a symbolic link"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"vaskcmd.js is a FIFO (named pipe)"_s;
}

void TestForm1::unwritableCommandFileIsReportedAndKeepsWorking()
{
    QFETCH(QString, standing);
    QFETCH(QString, reason);
    const QString name = QString::fromLatin1(vask::commandFileName);
    const QByteArray precious = "someone else's file\n";
    // The window that init made must go first, and its command file with it, so that something
    // else can stand under that name when the next window starts.
    m_form.reset();
    QVERIFY(QFile::remove(name));
    // Runs also when a check returns early. Remove deletes a file, link or FIFO and rmdir an empty
    // folder, so whichever does not fit just fails and the next row finds the name free.
    auto clearWay = qScopeGuard([&name] {
        QFile::remove(name);
        QDir().rmdir(name);
        QFile::remove(u"precious.txt"_s);
    });
    if (standing == u"folder") {
        QVERIFY(QDir().mkdir(name));
    } else if (standing == u"symlink") {
        QFile target(u"precious.txt"_s);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write(precious) == precious.size());
        target.close();
        // A program that followed the link would overwrite precious.txt, whose bytes are compared
        // further down.
        QVERIFY(QFile::link(u"precious.txt"_s, name));
    } else {
        // Opening a FIFO for writing waits until someone reads it, so a program that simply opened
        // this one would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
    }
    const QString expected = u"Cannot write the command file %1: %2; vask writes only a regular "
                             u"file there"_s.arg(QDir::current().absoluteFilePath(name), reason);

    m_report->messages.clear();
    m_form = std::make_unique<Form1>(m_report.get());
    // Can be set only now, so a message that came during construction has "<no window yet>" beside
    // it.
    m_report->outputBox = m_form->Text2;
    m_form->show();
    // At start the reset line fails, is reported, and the window still opens.
    QCOMPARE(m_report->messages, QStringList{expected});
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(withoutTag(m_form->Text2->toPlainText()), u"docmd(\"\","_s);

    m_form->Text1->moveCursor(QTextCursor::End);
    QTest::keyClicks(m_form->Text1, u"spin"_s);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    // One message for each failed write: the reset line at the start and this script.
    QCOMPARE(m_report->messages.size(), 2);
    QCOMPARE(m_report->messages.last(), expected);
    // The output box had the new line before the write was tried.
    QCOMPARE(withoutTag(m_report->shownWhenReported.last()), u"docmd(\"rotate x 30;;spin\","_s);
    QCOMPARE(m_report->shownWhenReported.last(), m_form->Text2->toPlainText());
    QCOMPARE(m_form->Text1->text(), u"rotate x 30\r\nspin"_s);
    if (standing == u"symlink") {
        QFile target(u"precious.txt"_s);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), precious);
    }

    // Once the way is clear, the next command goes through.
    QFile::remove(name);
    QDir().rmdir(name);
    QTest::mouseClick(m_form->Command5, Qt::LeftButton);
    // Still two: the write that succeeded reported nothing.
    QCOMPARE(m_report->messages.size(), 2);
    QCOMPARE(commandFile(), m_form->Text2->toPlainText().toUtf8() + "\r\n");
    // These reports were expected; left in place they would fail cleanup.
    m_report->messages.clear();
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestForm1 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form1.moc"
