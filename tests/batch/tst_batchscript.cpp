// What a run without a window sends to the page and prints of its answer,
// and the private display's cookie file: plain values, checked without an
// engine.
#include "batchscript.h"
#include "xauthority.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending then runs once for each row of
// it.
class TestBatchScript : public QObject
{
    Q_OBJECT

private slots:
    void viewerSize_data();
    void viewerSize();
    void script_data();
    void script();
    void output_data();
    void output();
    void cookieEntry();
};

void TestBatchScript::viewerSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size"); // invalid: refused

    QTest::newRow("x") << u"800x600"_s << QSize(800, 600);
    QTest::newRow("X and spaces around") << u" 640X480 "_s << QSize(640, 480);
    // The multiplication sign separates the two numbers just as x and X do.
    QTest::newRow("×") << u"417×350"_s << QSize(417, 350);
    QTest::newRow("smallest") << u"1x1"_s << QSize(1, 1);
    // The bound is inclusive: 4096 on a side passes, and 4097 in the next row is refused even
    // though its height is small.
    QTest::newRow("largest") << u"4096x4096"_s << QSize(4096, 4096);
    QTest::newRow("too wide") << u"4097x10"_s << QSize();
    QTest::newRow("zero") << u"0x10"_s << QSize();
    QTest::newRow("one number") << u"800"_s << QSize();
    QTest::newRow("negative") << u"-800x600"_s << QSize();
    QTest::newRow("space inside") << u"800 x 600"_s << QSize();
    QTest::newRow("decimal") << u"800.5x600"_s << QSize();
    QTest::newRow("empty") << QString() << QSize();
}

void TestBatchScript::viewerSize()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    const auto parsed = vask::parseViewerSize(text);
    // A default QSize is -1 by -1 and so not valid, which lets it stand for "refused". QSize(0,
    // 10) would count as valid, so the row with a zero must expect QSize() too.
    QCOMPARE(parsed.has_value(), size.isValid());
    if (parsed)
        QCOMPARE(*parsed, size);
}

void TestBatchScript::script_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("scriptFile"); // null: -c
    QTest::addColumn<QString>("statements");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");

    QTest::newRow("script alone") << QStringList() << u"pocket.txt"_s << QString()
                                  << u"script \"pocket.txt\""_s << QString();
    // The first file is loaded plainly and later ones with "add", so they join the first instead
    // of taking its place. The script statement comes last, when the files are loaded.
    QTest::newRow("files then the script")
        << QStringList{u"/w/3aid.pdb"_s, u"/w/lig.sdf"_s} << u"sub dir/pocket.txt"_s << QString()
        << u"load \"/w/3aid.pdb\"; load \"/w/lig.sdf\" add; script \"sub dir/pocket.txt\""_s
        << QString();
    QTest::newRow("statements") << QStringList{u"/w/3aid.pdb"_s} << QString()
                                << u"count ligand; png a.png"_s
                                << u"load \"/w/3aid.pdb\"; count ligand; png a.png"_s << QString();
    // Statements of nothing but blanks add nothing: the script ends after the load, with no
    // trailing "; ".
    QTest::newRow("files alone") << QStringList{u"/w/a.xyz"_s} << QString() << u"  "_s
                                 << u"load \"/w/a.xyz\""_s << QString();
    // A double quote would end the name and let the rest run as statements.
    QTest::newRow("a script name with a double quote")
        << QStringList() << u"a\"; png x.png; \".txt"_s << QString() << QString()
        << u"script \"a\"; png x.png; \".txt\": its name holds a double quote or a control "
           "character, which a script statement cannot hold; rename the file"_s;
    // The message shows the line break as a space, so it stays on one line itself.
    QTest::newRow("a script name with a line break")
        << QStringList() << u"a\nb.txt"_s << QString() << QString()
        << u"script \"a b.txt\": its name holds a double quote or a control character, which a "
           "script statement cannot hold; rename the file"_s;
    // The name here is empty but not null. Null means that no script file was asked for, while
    // empty means one was asked for without a name, which is an error.
    QTest::newRow("no script name") << QStringList() << u""_s << QString() << QString()
                                    << u"--run needs the name of a script file"_s;
    // One bad name refuses the whole run: the script stays empty although ok.pdb could be loaded.
    // The message shows the double quote as a single one.
    QTest::newRow("a file name the load statement cannot carry")
        << QStringList{u"/w/ok.pdb"_s, u"/w/a\"b.pdb"_s} << QString() << u"count all"_s << QString()
        << u"not loaded: /w/a'b.pdb: its name holds a double quote, which a load statement "
           "cannot hold; rename the file"_s;
}

void TestBatchScript::script()
{
    QFETCH(QStringList, files);
    QFETCH(QString, scriptFile);
    QFETCH(QString, statements);
    QFETCH(QString, script);
    QFETCH(QString, error);
    const vask::BatchScript made = vask::batchScript(files, scriptFile, statements);
    // A null and an empty QString compare equal, so the rows may use QString() for "no script" and
    // "no error" alike.
    QCOMPARE(made.script, script);
    QCOMPARE(made.error, error);
}

void TestBatchScript::output_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<int>("exitCode");

    // Four reports give three lines, because the one with an empty text prints nothing. The value,
    // the file and the line number of a statement that worked are not printed.
    QTest::newRow("every statement reported")
        << uR"j({"ok": true, "status": "…", "reports": [
               {"statement": "load \"/w/3aid.pdb\"", "text": "3aid.pdb: 1,912 atoms"},
               {"statement": "script \"p.txt\"", "text": ""},
               {"statement": "count ligand", "text": "42 atoms", "value": 42, "in": "p.txt", "line": 1},
               {"statement": "png a.png", "text": "saved a.png (417 × 350)", "in": "p.txt", "line": 3}]})j"_s
        << QStringList{u"3aid.pdb: 1,912 atoms"_s, u"42 atoms"_s, u"saved a.png (417 × 350)"_s}
        << QStringList() << 0;
    // Reports are split by outcome: the texts of those that worked go to out, the failed one goes
    // to err with its statement in front, and the exit code becomes 1.
    QTest::newRow("a failed statement, after those that ran")
        << uR"j({"ok": false, "reports": [
               {"statement": "count all", "text": "0 atoms", "value": 0},
               {"statement": "bogus 1", "text": "", "error": "'bogus' is not a command"}]})j"_s
        << QStringList{u"0 atoms"_s} << QStringList{u"error: bogus 1: 'bogus' is not a command"_s}
        << 1;
    QTest::newRow("failed in a script file: where")
        << uR"j({"ok": false, "reports": [
               {"statement": "script \"p.txt\"", "text": ""},
               {"statement": "colour x red", "text": "", "in": "p.txt", "line": 4,
                "error": "'x' is not a selection"}]})j"_s
        << QStringList()
        << QStringList{u"error: colour x red (line 4 of p.txt): 'x' is not a selection"_s} << 1;
    // Nothing the page says can make two lines of one.
    QTest::newRow("line breaks in a report")
        << uR"j({"ok": true, "reports": [{"statement": "echo", "text": "a\nb\r\nc"}]})j"_s
        << QStringList{u"a b c"_s} << QStringList() << 0;
    // With no report to carry the error, the status is printed as it stands. In the next row the
    // status is empty and ok is true, so nothing is printed and the code is 0.
    QTest::newRow("failed before any statement")
        << uR"j({"ok": false, "status": "error: the script is too long", "reports": []})j"_s
        << QStringList() << QStringList{u"error: the script is too long"_s} << 1;
    QTest::newRow("nothing to run") << uR"j({"ok": true, "status": "", "reports": []})j"_s
                                    << QStringList() << QStringList() << 0;
}

void TestBatchScript::output()
{
    QFETCH(QString, outcome);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(int, exitCode);
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.toUtf8(), &parsed);
    // A slip in a row's JSON would otherwise reach batchOutput as an empty object and look like a
    // fault there.
    QCOMPARE(parsed.error, QJsonParseError::NoError);
    const vask::BatchOutput output = vask::batchOutput(document.object());
    QCOMPARE(output.out, out);
    QCOMPARE(output.err, err);
    QCOMPARE(output.exitCode, exitCode);
}

void TestBatchScript::cookieEntry()
{
    // Sixteen bytes, which is the 0x0010 written before the cookie in the expected entry.
    const QByteArray cookie = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // family FamilyWild, empty address, empty display number, the name and
    // the cookie, each with a big-endian length.
    const QByteArray expected = QByteArray::fromHex("ffff"
                                                    "0000"
                                                    "0000"
                                                    "0012") +
                                "MIT-MAGIC-COOKIE-1" + QByteArray::fromHex("0010") + cookie;
    // The lengths can be checked by hand: 0x0012 is 18, the length of MIT-MAGIC-COOKIE-1. The
    // entry is 2 + 2 + 2 + 2 + 18 + 2 + 16 = 44 bytes.
    QCOMPARE(vask::xauthorityEntry(cookie), expected);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestBatchScript)
#include "tst_batchscript.moc"
