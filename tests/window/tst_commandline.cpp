/*
 * Drives the script box of real windows with simulated keys and clicks, and checks what is sent,
 * recalled, stored on disk and completed. Tests of sending and history make their own window
 * through openWindow(), after init() has removed the history file; completion tests share one
 * window whose page has the protein loaded. Environment settings have to be in place before the
 * window they are meant for is made. Messages collect in a report, and cleanup() fails a test that
 * leaves one unread, so a test that expects a message takes it out.
 */
#include "activation.h"
#include "browserengine.h"
#include "callline.h"
#include "commandline.h"
#include "form1.h"
#include "historyfile.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The call line without its tag.
QString withoutTag(const QString& line)
{
    // Matches a last comma, a number and the closing bracket, so ",0.5)" goes, and so does a tag
    // in exponent form such as ",5e-05)". Lines made at different moments can then be compared.
    static const QRegularExpression tag(uR"(,[0-9.e+-]+\)$)"_s);
    QString out = line;
    out.remove(tag);
    return out;
}

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ctrlEnterSendsWhatTheButtonSends_data();
    void ctrlEnterSendsWhatTheButtonSends();
    void recallWalksBothWaysAndGivesBackTheTypedText();
    void plainArrowsRecallOnlyFromTheEdgeLines();
    void historySurvivesARestartHeldToItsLimit();
    void twoWindowsAtOnceKeepBothTheirScripts();
    void damagedHistoryIsSetAsideWithANote();
    void noHistoryReadsAndWritesNone();
    void anUnwritableHistoryIsSaidAndTheScriptsStillGo();
    void completesEachKindOfWord_data();
    void completesEachKindOfWord();
    void severalCandidatesGiveTheirBeginningAndAList();
    void completesANameSelectGaveAMomentBefore();
    void tabStillMovesTheFocus();
    // Stays last: it leaves the shared window on a blank page, and Qt Test runs the slots in the
    // order they are declared.
    void aPageThatDoesNotAnswerLeavesTheWordsItGaveLast();

private:
    QString historyPath() const { return m_data.path() + u"/vask/history"_s; }
    // A window as main() makes it, its history in the test's own folder.
    void openWindow();
    // The window with its page loaded and the protein shown, made once.
    Form1* pageWindow();
    // Goes to the window of openWindow(), not to the shared one with the page.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_form->Text1, Qt::Key(key), modifiers);
    }
    // Types text at the end of the box and completes the word before the
    // cursor; true once the completion is done.
    bool complete(Form1* form, const QString& typed);

    // Members are destroyed from the last to the first, so the windows go before the reports they
    // were given and before the folders they work in.
    QTemporaryDir m_work;
    QTemporaryDir m_data;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<RecordingReport> m_pageReport;
    std::unique_ptr<Form1> m_pageForm;
    // Holds a reference to m_pageForm, so it is declared after it and fills it when opened.
    std::unique_ptr<PageSession> m_session;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_work.isValid() && m_data.isValid());
    // The command file and the names in load and save are relative, so they all land in this
    // folder.
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), m_work.filePath(u"3aid.pdb"_s)));
    // ctest turns the history off for every window test: this one keeps it,
    // in a folder of its own.
    qunsetenv("VASK_NO_HISTORY");
    // The place must agree with historyPath(), which adds /vask/history to the same folder.
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
}

void TestCommandLine::init()
{
    // No window of openWindow() is left from the test before, so the next one starts without
    // earlier scripts.
    QFile::remove(historyPath());
    m_report = std::make_unique<RecordingReport>();
}

void TestCommandLine::cleanup()
{
    // The window goes first, so that a message it gives while closing is still counted below.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
    qunsetenv("VASK_NO_HISTORY");
}

void TestCommandLine::openWindow()
{
    // Assigning the new window alone would build it while the old one still stands. The restart
    // tests need the old one gone before the new one reads the history.
    m_form.reset();
    m_form = std::make_unique<Form1>(m_report.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

Form1* TestCommandLine::pageWindow()
{
    // The page is slow to start, so the first test to ask pays for it and later calls get the same
    // window, with whatever text and names earlier tests left in it.
    if (!m_session) {
        m_pageReport = std::make_unique<RecordingReport>();
        m_session = std::make_unique<PageSession>(m_pageForm, 30000, true);
        if (!m_session->open(m_pageReport.get()))
            return nullptr;
        // A failed load is only warned about; the window is handed out all the same.
        const QVariantMap s = m_session->run(u"load 3aid.pdb"_s);
        if (s.value(u"failed"_s).toBool())
            qWarning() << "the protein did not load:" << s;
    }
    return m_pageForm.get();
}

bool TestCommandLine::complete(Form1* form, const QString& typed)
{
    form->Text1->setText(typed);
    form->Text1->moveCursor(QTextCursor::End);
    // Watches before the key is pressed, because the completion may be over before keyClick()
    // returns. wait() only sees a signal still to come, hence the look at the count first.
    QSignalSpy done(form->commandLine(), &CommandLine::completed);
    QTest::keyClick(form->Text1, Qt::Key_Space, Qt::ControlModifier);
    return done.count() > 0 || done.wait(20000);
}

void TestCommandLine::ctrlEnterSendsWhatTheButtonSends_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("keypad");
    QTest::newRow("one statement") << u"rotate x 30"_s << false;
    // Holds what a call line has to escape or keep: a semicolon within quotes, line breaks,
    // backslashes and the quotes themselves.
    QTest::newRow("lines, quotes, backslashes")
        << u"load \"a;b.pdb\"\r\necho \\ \"x\"\r\n"_s << false;
    // The keypad sends Key_Enter with a modifier of its own, where the main key sends Key_Return,
    // so both have to be recognised.
    QTest::newRow("the keypad's Enter") << u"spin on"_s << true;
    QTest::newRow("empty") << u""_s << false;
}

void TestCommandLine::ctrlEnterSendsWhatTheButtonSends()
{
    QFETCH(QString, script);
    QFETCH(bool, keypad);
    openWindow();
    m_form->Text1->setText(script);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    // Both results are kept now, as sending by keys replaces the text and the file.
    const QString byButton = m_form->Text2->toPlainText();
    const QByteArray fileByButton = readFile(u"vaskcmd.js"_s);

    m_form->Text1->moveCursor(QTextCursor::End);
    QTest::keyClick(m_form->Text1, keypad ? Qt::Key_Enter : Qt::Key_Return,
                    keypad ? Qt::ControlModifier | Qt::KeypadModifier : Qt::ControlModifier);
    const QString byKeys = m_form->Text2->toPlainText();
    // The same line with a tag of its own, and no line break typed.
    QCOMPARE(withoutTag(byKeys), withoutTag(vask::callLine(script, u"0.5"_s)));
    QCOMPARE(withoutTag(byKeys), withoutTag(byButton));
    // Two sends of the same script still differ by their tags. Equal lines would mean that the
    // keys sent nothing and the button's line was still standing.
    QVERIFY(byKeys != byButton);
    QCOMPARE(m_form->Text1->text(), script);
    QCOMPARE(readFile(u"vaskcmd.js"_s), byKeys.toUtf8() + "\r\n");
    // Shows that the keys wrote the file too, and not only the text box.
    QVERIFY(fileByButton != readFile(u"vaskcmd.js"_s));
    // Remembered once, as a script the button executed twice is.
    const QStringList kept = script.isEmpty() ? QStringList() : QStringList{script};
    // The script was sent twice and is kept once; an empty one is sent but not kept.
    QCOMPARE(m_form->commandLine()->history().entries(), kept);
}

void TestCommandLine::recallWalksBothWaysAndGivesBackTheTypedText()
{
    openWindow();
    const QStringList scripts{u"load 3aid.pdb"_s, u"style cartoon\r\ncolor red ligand"_s,
                              u"zoom ligand"_s};
    for (const QString& s : scripts) {
        m_form->Text1->setText(s);
        press(Qt::Key_Return, Qt::ControlModifier);
    }
    // Text not yet sent. It is no history entry, so the walk has to put it aside and give it back.
    m_form->Text1->setText(u"spin o"_s);
    m_form->Text1->moveCursor(QTextCursor::End);
    // Three steps back show scripts 2, 1 and 0, the newest first.
    for (int i = 2; i >= 0; --i) {
        press(Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(m_form->Text1->text(), scripts[i]);
    }
    // At the oldest it stays.
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), scripts[0]);
    for (int i = 1; i <= 2; ++i) {
        press(Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(m_form->Text1->text(), scripts[i]);
    }
    // One step past the newest gives the unsent text back, and a further step changes nothing.
    press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), u"spin o"_s);
    press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), u"spin o"_s);

    // A recalled script executes as typed, and the newest is not repeated.
    press(Qt::Key_Up, Qt::ControlModifier);
    press(Qt::Key_Return, Qt::ControlModifier);
    // The tag given here does not matter, since both sides lose theirs.
    QCOMPARE(withoutTag(m_form->Text2->toPlainText()),
             withoutTag(vask::callLine(scripts[2], u"0"_s)));
    QCOMPARE(m_form->commandLine()->history().entries(), scripts);
    // The box still shows it: one step back is the one before.
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), scripts[1]);
}

void TestCommandLine::plainArrowsRecallOnlyFromTheEdgeLines()
{
    openWindow();
    // The second script has two lines, so that the cursor's line after a recall tells whether it
    // stands at the end.
    for (const QString& s : {u"spin on"_s, u"load 3aid.pdb\r\nstyle stick"_s}) {
        m_form->Text1->setText(s);
        press(Qt::Key_Return, Qt::ControlModifier);
    }
    m_form->Text1->setText(u"first\r\nsecond"_s);
    m_form->Text1->moveCursor(QTextCursor::End);
    // On the last line Up moves within the script.
    press(Qt::Key_Up);
    QCOMPARE(m_form->Text1->text(), u"first\r\nsecond"_s);
    QCOMPARE(m_form->Text1->textCursor().blockNumber(), 0);
    // On the first line it recalls, and leaves the cursor at the end.
    press(Qt::Key_Up);
    QCOMPARE(m_form->Text1->text(), u"load 3aid.pdb\r\nstyle stick"_s);
    // Blocks count from 0, so this is the second line. The cursor is thus on the last line
    // already, and a single Down goes on to newer entries.
    QCOMPARE(m_form->Text1->textCursor().blockNumber(), 1);
    // Down on the last line goes newer: past the newest, the typed text.
    press(Qt::Key_Down);
    QCOMPARE(m_form->Text1->text(), u"first\r\nsecond"_s);
    // Down on the first line of two only moves the cursor.
    m_form->Text1->moveCursor(QTextCursor::Start);
    press(Qt::Key_Down);
    QCOMPARE(m_form->Text1->text(), u"first\r\nsecond"_s);
    QCOMPARE(m_form->Text1->textCursor().blockNumber(), 1);
    // Shift+Up marks text as before.
    m_form->Text1->setText(u"one line"_s);
    // A single line is both the first and the last, so Up would recall here if Shift were not
    // looked at.
    m_form->Text1->moveCursor(QTextCursor::End);
    press(Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(m_form->Text1->text(), u"one line"_s);
}

void TestCommandLine::historySurvivesARestartHeldToItsLimit()
{
    QStringList earlier;
    // Fills the history to its limit of 1000, from "rotate y 0" to "rotate y 999".
    for (int i = 0; i < 1000; ++i)
        earlier << u"rotate y %1"_s.arg(i);
    QCOMPARE(vask::HistoryFile(historyPath()).save(earlier), QString());

    openWindow();
    // The line break inside must come back from the file as part of one entry, not as two entries.
    const QString pocket =
        u"select pocket byres (protein within 5 of ligand)\r\nshow stick pocket"_s;
    m_form->Text1->setText(pocket);
    press(Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton); // the same again
    // The backslash before the n is typed text and must not return as a line break.
    m_form->Text1->setText(u"\\ \"quoted\" \\n"_s);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);

    // vask closed and started again.
    openWindow();
    const QStringList entries = m_form->commandLine()->history().entries();
    // 1000 earlier scripts and two new ones make 1002, so the two oldest are dropped: "rotate y 2"
    // is now first, and the new ones stand at 998 and 999. The pocket script was sent twice but
    // counts once.
    QCOMPARE(entries.size(), 1000);
    QCOMPARE(entries.first(), u"rotate y 2"_s);
    QCOMPARE(entries.mid(998), (QStringList{pocket, u"\\ \"quoted\" \\n"_s}));
    m_form->Text1->setText(QString());
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), u"\\ \"quoted\" \\n"_s);
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), pocket);
    // More steps than there are entries, to show that the walk stops at the oldest.
    for (int i = 0; i < 1100; ++i)
        press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), u"rotate y 2"_s);
    // Readable by the user alone.
    QCOMPARE(QFileInfo(historyPath()).permissions() &
                 (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void TestCommandLine::twoWindowsAtOnceKeepBothTheirScripts()
{
    openWindow();
    // Declared before the window that reports to it, so that it outlives the window.
    RecordingReport otherReport;
    auto other = std::make_unique<Form1>(&otherReport);
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    const auto execute = [](Form1* form, const QString& script) {
        form->Text1->setText(script);
        QTest::keyClick(form->Text1, Qt::Key_Return, Qt::ControlModifier);
    };
    // Reads the file itself, as each window's own list would not show what the other one wrote.
    const auto written = [this] { return vask::decodeHistory(readFile(historyPath())).entries; };
    execute(m_form.get(), u"load 3aid.pdb"_s);
    // Waiting for each script to reach the file fixes the order the last check expects.
    QTRY_COMPARE_WITH_TIMEOUT(written().size(), 1, 10000);
    execute(other.get(), u"color red ligand"_s);
    QTRY_COMPARE_WITH_TIMEOUT(written().size(), 2, 10000);
    // This window started before the other one's script was written, so its save must add to the
    // file and not replace it with its own list.
    execute(m_form.get(), u"zoom ligand"_s);
    other.reset();
    // Closes the first window and reads the file anew. Nothing waited for the third script, so it
    // has to be written by the time that window is gone.
    openWindow();
    QCOMPARE(m_form->commandLine()->history().entries(),
             (QStringList{u"load 3aid.pdb"_s, u"color red ligand"_s, u"zoom ligand"_s}));
    QVERIFY2(otherReport.messages.isEmpty(), qPrintable(otherReport.messages.join(u'\n')));
}

void TestCommandLine::damagedHistoryIsSetAsideWithANote()
{
    QVERIFY(QDir().mkpath(m_data.path() + u"/vask"_s));
    // The byte c3 opens a two-byte UTF-8 character, but 28 is a plain bracket and cannot continue
    // it, so the file does not decode.
    const QByteArray damaged("# vask history 1\nzoom 5\n\xc3\x28 not UTF-8\n");
    {
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_report->messages.size(), 1, 10000);
    // Taking the note out leaves the report empty for cleanup().
    const QString note = m_report->messages.takeFirst();
    QVERIFY2(note.contains(historyPath()) && note.contains(u"UTF-8"_s) &&
                 note.contains(historyPath() + u".damaged"_s),
             qPrintable(note));
    // The file is set aside byte for byte, so the user can still rescue what is in it.
    QCOMPARE(readFile(historyPath() + u".damaged"_s), damaged);
    // The readable line "zoom 5" is not taken over either: a damaged file gives no entries at all.
    QVERIFY(m_form->commandLine()->history().entries().isEmpty());
    m_form->Text1->setText(u"spin on"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    // The next script starts a new history under the usual name.
    QTRY_COMPARE_WITH_TIMEOUT(vask::decodeHistory(readFile(historyPath())).entries,
                              QStringList{u"spin on"_s}, 10000);
}

void TestCommandLine::noHistoryReadsAndWritesNone()
{
    // Stands for an earlier run, whose script must neither be recalled nor overwritten.
    QCOMPARE(vask::HistoryFile(historyPath()).save({u"secret"_s}), QString());
    const QByteArray before = readFile(historyPath());
    qputenv("VASK_NO_HISTORY", "1");
    openWindow();
    m_form->Text1->setText(u"spin on"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    m_form->Text1->setText(u"typed"_s);
    // The first step shows "spin on". A second one would reach "secret" if the file had been read.
    press(Qt::Key_Up, Qt::ControlModifier);
    press(Qt::Key_Up, Qt::ControlModifier);
    // This run's own scripts are recalled, the earlier runs' are not.
    QCOMPARE(m_form->Text1->text(), u"spin on"_s);
    // Nothing is written when the window closes either.
    m_form.reset();
    QCOMPARE(readFile(historyPath()), before);
}

void TestCommandLine::anUnwritableHistoryIsSaidAndTheScriptsStillGo()
{
    // The data folder is a file: the history's folder cannot be made.
    const QString blocker = m_work.filePath(u"not-a-folder"_s);
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Only the window made next is to see this folder, so the setting is put back as soon as it
    // stands.
    qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());
    openWindow();
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    m_form->Text1->setText(u"spin on"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(withoutTag(m_form->Text2->toPlainText()),
             withoutTag(vask::callLine(u"spin on"_s, u"0"_s)));
    // One failure is told once, and the script above was sent in spite of it.
    QTRY_COMPARE_WITH_TIMEOUT(m_report->messages.size(), 1, 10000);
    const QString note = m_report->messages.takeFirst();
    QVERIFY2(note.contains(blocker + u"/vask/history"_s), qPrintable(note));
    // Remembered for the run all the same.
    m_form->Text1->setText(QString());
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_form->Text1->text(), u"spin on"_s);
}

void TestCommandLine::completesEachKindOfWord_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("completed");
    // Each row is completed by the words that fit its place: statements at the start or after a
    // semicolon, then representations, colours, selection words, files or help words according to
    // the statement.
    QTest::newRow("a statement") << u"sel"_s << u"select"_s;
    QTest::newRow("a statement after another") << u"spin off; sty"_s << u"spin off; style"_s;
    QTest::newRow("a representation") << u"show cart"_s << u"show cartoon"_s;
    QTest::newRow("hide everything") << u"hide ever"_s << u"hide everything"_s;
    // Yellowgreen fits as well, so only the beginning both share is put in.
    QTest::newRow("a colour") << u"color yel"_s << u"color yellow"_s;
    QTest::newRow("a background colour") << u"background whitesm"_s << u"background whitesmoke"_s;
    // The word stands inside an open bracket, in a selection that is not finished yet.
    QTest::newRow("a selection word") << u"select pocket byres (protein within 5 of lig"_s
                                      << u"select pocket byres (protein within 5 of ligand"_s;
    QTest::newRow("a file to load") << u"load 3a"_s << u"load 3aid.pdb"_s;
    QTest::newRow("a file to save") << u"save 3aid.p"_s << u"save 3aid.pdb"_s;
    QTest::newRow("a help word") << u"help measu"_s << u"help measure"_s;
    // The completion still reports that it is done, and leaves the text alone.
    QTest::newRow("nothing fits") << u"color qqq"_s << u"color qqq"_s;
}

void TestCommandLine::completesEachKindOfWord()
{
    QFETCH(QString, typed);
    QFETCH(QString, completed);
    Form1* form = pageWindow();
    QVERIFY(form);
    QVERIFY(complete(form, typed));
    QCOMPARE(form->Text1->text(), completed);
    // The cursor has to follow the added letters, so that typing goes on after the word.
    QCOMPARE(form->Text1->textCursor().position(), completed.size());
    // The window is shared, and a list left open would be in the way of the next row.
    form->commandLine()->completer()->popup()->hide();
}

void TestCommandLine::severalCandidatesGiveTheirBeginningAndAList()
{
    Form1* form = pageWindow();
    QVERIFY(form);
    QAbstractItemView* popup = form->commandLine()->completer()->popup();
    QVERIFY(complete(form, u"color yel"_s));
    QCOMPARE(form->Text1->text(), u"color yellow"_s);
    // The list may appear a little after the completion is reported, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 5000);
    QStringList shown;
    for (int row = 0; row < popup->model()->rowCount(); ++row)
        shown << popup->model()->index(row, 0).data().toString();
    QCOMPARE(shown, (QStringList{u"yellow"_s, u"yellowgreen"_s}));
    // Chosen with the keys, as the popup has them.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
    QCOMPARE(form->Text1->text(), u"color yellowgreen"_s);

    // Typing on narrows the list; a word no candidate has closes it.
    QVERIFY(complete(form, u"show s"_s));
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 5000);
    // The three share no more than the "s" already typed, so the text cannot grow and the list has
    // to do the rest.
    QCOMPARE(popup->model()->rowCount(), 3); // sphere, stick, surface
    // The key goes to the list, which has the keyboard while it is open, and must still arrive in
    // the box. Only "stick" begins with "st".
    QTest::keyClick(popup, Qt::Key_T);
    QCOMPARE(form->Text1->text(), u"show st"_s);
    QCOMPARE(popup->model()->rowCount(), 1);
    QTest::keyClick(popup, Qt::Key_Q);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
    QCOMPARE(form->Text1->text(), u"show stq"_s);

    // Escape closes the list and leaves the text.
    QVERIFY(complete(form, u"color yel"_s));
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 5000);
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
    QCOMPARE(form->Text1->text(), u"color yellow"_s);
}

void TestCommandLine::completesANameSelectGaveAMomentBefore()
{
    Form1* form = pageWindow();
    QVERIFY(form);
    // Shows that the name is unknown at first, so the completion further down can only come from
    // the select in between.
    QVERIFY(complete(form, u"zoom mypo"_s));
    QCOMPARE(form->Text1->text(), u"zoom mypo"_s);
    const QVariantMap s = m_session->run(u"select mypocket byres (protein within 5 of ligand)"_s);
    QVERIFY2(!s.value(u"failed"_s).toBool(), qPrintable(s.value(u"status"_s).toString()));
    // Words fetched for the first try do not hold the new name, so the page's words have to be
    // current here.
    QVERIFY(complete(form, u"zoom mypo"_s));
    QCOMPARE(form->Text1->text(), u"zoom mypocket"_s);
}

void TestCommandLine::tabStillMovesTheFocus()
{
    Form1* form = pageWindow();
    QVERIFY(form);
    // Keyboard focus is only reported for an active window, so the window is made active before
    // any focus is checked.
    QVERIFY(activate(form));
    form->Text1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->Text1));
    // After completing and walking the history, as before: the next control
    // in the keyboard order, and no tab in the script.
    QVERIFY(complete(form, u"sty"_s));
    QTest::keyClick(form->Text1, Qt::Key_Up, Qt::ControlModifier);
    // A known text without a tab, so that a tab typed into the box would show in the comparison
    // below.
    form->Text1->setText(u"style"_s);
    QTest::keyClick(form->Text1, Qt::Key_Tab);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(form->Command1),
                              3000);
    QCOMPARE(form->Text1->text(), u"style"_s);
    QTest::keyClick(form->Command1, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(form->Text1),
                              3000);
    // With the list open, Tab takes the word marked in it instead.
    QAbstractItemView* popup = form->commandLine()->completer()->popup();
    QVERIFY(complete(form, u"show s"_s));
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 5000);
    // From "sphere", the first row, one step down marks "stick".
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
    QCOMPARE(form->Text1->text(), u"show stick"_s);
    // Tab was used up by the list and did not move the focus as well.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->Text1));
}

void TestCommandLine::aPageThatDoesNotAnswerLeavesTheWordsItGaveLast()
{
    Form1* form = pageWindow();
    QVERIFY(form);
    // Gets the page to answer once, so that there are words to fall back on.
    QVERIFY(complete(form, u"sty"_s));
    QCOMPARE(form->Text1->text(), u"style"_s);
    // A page that knows nothing of the host's ask.
    {
        QFile blank(m_work.filePath(u"blank.htm"_s));
        QVERIFY(blank.open(QIODevice::WriteOnly));
        blank.write("<!DOCTYPE html><title>blank</title>");
    }
    QSignalSpy loaded(form->WebBrowser2, &WebBrowser::loadFinished);
    // Replaces the page of the shared window for good; no later test may count on the protein.
    form->WebBrowser2->load(QUrl::fromLocalFile(m_work.filePath(u"blank.htm"_s)));
    QVERIFY(loaded.wait(20000));
    // No colour was asked for in this test before, so the window must have kept all the words of
    // the last answer, not just the statements. It also has to stop waiting for the page and
    // report the completion as done.
    QVERIFY(complete(form, u"color yel"_s));
    QCOMPARE(form->Text1->text(), u"color yellow"_s);
    form->commandLine()->completer()->popup()->hide();
    // A window whose page never answered has no words: nothing changes,
    // and the box is there to type on.
    openWindow();
    // Loaded straight after the window is shown, without waiting for its own page, so that no
    // words have been given yet.
    m_form->WebBrowser2->load(QUrl::fromLocalFile(m_work.filePath(u"blank.htm"_s)));
    QVERIFY(complete(m_form.get(), u"sty"_s));
    QCOMPARE(m_form->Text1->text(), u"sty"_s);
    // The letter lands at the end of the text, so the box was neither locked nor left with its
    // cursor elsewhere.
    press(Qt::Key_E);
    QCOMPARE(m_form->Text1->text(), u"stye"_s);
}

int main(int argc, char* argv[])
{
    // The engine takes its settings at start-up, so they are made before the application exists.
    // That is why this test has a main() of its own.
    configureBrowserEngine();
    QApplication app(argc, argv);
    // Declared after the application, so its windows are destroyed while the application still
    // stands.
    TestCommandLine test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_commandline.moc"
