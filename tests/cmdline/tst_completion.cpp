/*
 * Tests how the command line completes a half-typed word, from the text and cursor to the text put
 * back in the box. completionSpot() finds the word, its statement and the words before it,
 * expectedWords() reads a usage line to tell what may come next, and completionFor() turns a spot,
 * the page's word lists and a file lister into candidates. commonPrefix() finds what several words
 * share, and replacementFor() adds any quotes needed. initTestCase() has to run first, as it fills
 * the word lists and the folder of files that later tests read.
 */
#include "completion.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs the private slots as tests, initTestCase() before the others. A slot ending in
// _data fills the table for its namesake, which then runs once for each row. A helper without
// arguments declared among them would be run as a test too.
class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spot_data();
    void spot();
    void expected_data();
    void expected();
    void fromThePagesWords_data();
    void fromThePagesWords();
    void fileNamesStayInTheFolder_data();
    void fileNamesStayInTheFolder();
    void commonPrefix_data();
    void commonPrefix();
    void replacement_data();
    void replacement();

private:
    vask::WordLists m_words;
    // Deleted with its files when the test object goes. The row for an empty prefix names all that
    // is visible at its top, so a file added there changes that row.
    QTemporaryDir m_folder;
};

// Qt Test runs no test function once this one has failed, so a missing node or a broken page
// script shows up here and not as dozens of wrong candidate lists.
void TestCompletion::initTestCase()
{
    // The page's own lists, as it would answer the window.
    QProcess node;
    node.start(QStringLiteral(VASK_NODE),
               {QStringLiteral(VASK_PAGE_WORDS), QStringLiteral(VASK_PAGE_DIR)});
    // The exit code and output are complete only once the process has ended. This is also false if
    // node could not be started.
    QVERIFY(node.waitForFinished(60000));
    QCOMPARE(node.exitCode(), 0);
    const QJsonDocument json = QJsonDocument::fromJson(node.readAllStandardOutput());
    // Text that is not JSON gives a null document, which is no object either, so stray output from
    // the script fails here.
    QVERIFY(json.isObject());
    m_words = vask::WordLists::fromVariant(json.object().toVariantMap());
    // An object with other keys would pass the check above; finding load shows that the conversion
    // filled the statement list.
    QVERIFY(m_words.statements.contains(u"load"_s));

    QVERIFY(m_folder.isValid());
    for (const QString& name :
         {u"3aid.pdb"_s, u"3aid.cif.gz"_s, u"caffeine.xyz"_s, u"my protein.pdb"_s,
          u"sub/deep/one.sdf"_s, u"sub/two.mol2"_s, u".hidden.pdb"_s}) {
        // QFile makes no folders, so sub/deep has to exist before sub/deep/one.sdf is opened. For
        // a name at the top this is the folder itself, and mkpath() succeeds on one that exists.
        QVERIFY(QDir().mkpath(QFileInfo(m_folder.filePath(name)).absolutePath()));
        QFile file(m_folder.filePath(name));
        // Opening for writing creates the file. It stays empty, since only names are looked at.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// Positions count from the start of the whole text, earlier statements included. before leaves out
// the statement word, brackets and commas.
void TestCompletion::spot_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor"); // -1: the end
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<int>("end");
    QTest::newRow("statement word")
        << u"sty"_s << -1 << u"sty"_s << u""_s << QStringList{} << false << 3;
    QTest::newRow("empty") << u""_s << -1 << u""_s << u""_s << QStringList{} << false << 0;
    // The statement is given in lower case, but the prefix stays as typed, since spot() compares
    // it with the text itself.
    QTest::newRow("argument") << u"Color yel"_s << -1 << u"yel"_s << u"color"_s << QStringList{}
                              << false << 9;
    QTest::newRow("after a space")
        << u"show "_s << -1 << u""_s << u"show"_s << QStringList{} << false << 5;
    // yellow runs from 6 to 12 and the cursor at 9 splits it. The prefix is the part to the left,
    // but end is 12, so a completion replaces the whole word and leaves no "low" behind.
    QTest::newRow("in the middle of a word")
        << u"color yellow ligand"_s << 9 << u"yel"_s << u"color"_s << QStringList{} << false << 12;
    QTest::newRow("second statement after ;")
        << u"load a.pdb; sty"_s << -1 << u"sty"_s << u""_s << QStringList{} << false << 15;
    // A line break ends a statement as ; does, and counts as two characters here: the first line
    // is 10 long, style begins at 12 and st ends at 20.
    QTest::newRow("second line") << u"load a.pdb\r\nstyle st"_s << -1 << u"st"_s << u"style"_s
                                 << QStringList{} << false << 20;
    QTest::newRow("inside parentheses")
        << u"select pocket byres (prot"_s << -1 << u"prot"_s << u"select"_s
        << QStringList{u"pocket"_s, u"byres"_s} << false << 25;
    QTest::newRow("after a comma")
        << u"measure a,li"_s << -1 << u"li"_s << u"measure"_s << QStringList{u"a"_s} << false << 12;
    // Inside an open quote a space does not end the word. The prefix begins after the quote, so
    // start is 6 and end 11.
    QTest::newRow("in quotes") << u"load \"my pr"_s << -1 << u"my pr"_s << u"load"_s
                               << QStringList{} << true << 11;
    QTest::newRow("quoted name before") << u"load \"a b.pdb\" ad"_s << -1 << u"ad"_s << u"load"_s
                                        << QStringList{u"\"a b.pdb\""_s} << false << 17;
    // The ; at 7 is inside quotes and passed over; the one at 12 ends echo, so load is the
    // statement.
    QTest::newRow("; in quotes does not end it")
        << u"echo \"a;b\" x; load 3"_s << -1 << u"3"_s << u"load"_s << QStringList{} << false << 20;
}

void TestCompletion::spot()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, prefix);
    QFETCH(QString, statement);
    QFETCH(QStringList, before);
    QFETCH(bool, quoted);
    QFETCH(int, end);
    const vask::CompletionSpot s = vask::completionSpot(text, cursor < 0 ? text.size() : cursor);
    QCOMPARE(s.prefix, prefix);
    QCOMPARE(s.statement, statement);
    QCOMPARE(s.before, before);
    QCOMPARE(s.quoted, quoted);
    QCOMPARE(int(s.end), end);
    // Checks start, which has no column of its own: the prefix must be found there. With an empty
    // prefix this holds whatever start is.
    QCOMPARE(text.mid(s.start, prefix.size()), prefix);
}

void TestCompletion::expected_data()
{
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("kinds"); // r c s f h
    QTest::addColumn<QStringList>("literal");
    QTest::newRow("first place") << u"style REP [SEL]"_s << QStringList{} << u"r"_s
                                 << QStringList{};
    QTest::newRow("an optional SEL")
        << u"style REP [SEL]"_s << QStringList{u"stick"_s} << u"s"_s << QStringList{};
    // red uses up COLOUR, but SEL is never used up: byres, ligand and or all belong to it, and
    // another selection word may follow.
    QTest::newRow("SEL takes any number of words")
        << u"color COLOUR [SEL]"_s << QStringList{u"red"_s, u"byres"_s, u"ligand"_s, u"or"_s}
        << u"s"_s << QStringList{};
    // The forms are tried side by side and their answers gathered: REP comes from the first,
    // everything from the second.
    QTest::newRow("alternatives joined by or")
        << u"hide REP [SEL] or hide everything [SEL]"_s << QStringList{} << u"r"_s
        << QStringList{u"everything"_s};
    QTest::newRow("literal words")
        << u"spin [on|off]"_s << QStringList{} << u""_s << QStringList{u"on"_s, u"off"_s};
    QTest::newRow("nothing after the last")
        << u"spin [on|off]"_s << QStringList{u"on"_s} << u""_s << QStringList{};
    QTest::newRow("a literal that does not match ends the form")
        << u"projection perspective|orthographic"_s << QStringList{u"flat"_s} << u""_s
        << QStringList{};
    // Bracketed pieces may be skipped, so the first words of all the later ones are offered at
    // once. WIDTH adds nothing to either column, as a number cannot be completed.
    QTest::newRow("optional pieces left out")
        << u"png FILE [WIDTH HEIGHT] [transparent] [dpi N]"_s << QStringList{u"a.png"_s} << u""_s
        << QStringList{u"transparent"_s, u"dpi"_s};
    QTest::newRow("after the optional ones") << u"png FILE [WIDTH HEIGHT] [transparent] [dpi N]"_s
                                             << QStringList{u"a.png"_s, u"800"_s, u"600"_s} << u""_s
                                             << QStringList{u"transparent"_s, u"dpi"_s};
    QTest::newRow("FILE.vsk is a file")
        << u"save FILE [SEL] or save FILE.vsk"_s << QStringList{} << u"f"_s << QStringList{};
    QTest::newRow("forms joined by commas")
        << u"view, view set NUMBERS [SECONDS], view store NAME, view NAME [SECONDS] or view list"_s
        << QStringList{} << u""_s << QStringList{u"set"_s, u"store"_s, u"list"_s};
    // A comma does not always part two forms. In this usage a new form begins only where measure
    // is repeated; the other commas part the selections of a single form.
    QTest::newRow("a selection list")
        << u"measure SEL, SEL[, SEL[, SEL]], measure picked or measure off"_s << QStringList{}
        << u"s"_s << QStringList{u"picked"_s, u"off"_s};
    QTest::newRow("help") << u"help [WORD]"_s << QStringList{} << u"h"_s << QStringList{};
    QTest::newRow("an object, or all")
        << u"delete OBJECT or delete all"_s << QStringList{} << u"o"_s << QStringList{u"all"_s};
    QTest::newRow("MOBILE is a selection") << u"align MOBILE, TARGET [cycles N] [cutoff C]"_s
                                           << QStringList{} << u"s"_s << QStringList{};
    // The words before carry no commas, so it cannot be seen where MOBILE ends and TARGET begins.
    // The last name may still want a selection word, or TARGET may be complete, so the options are
    // expected as well.
    QTest::newRow("MOBILE and TARGET take any number of words")
        << u"align MOBILE, TARGET [cycles N] [cutoff C]"_s
        << QStringList{u"model"_s, u"2"_s, u"and"_s, u"name"_s, u"CA"_s, u"name"_s} << u"s"_s
        << QStringList{u"cycles"_s, u"cutoff"_s};
    QTest::newRow("a selection, then a word")
        << u"label SEL [name|element] or label off [SEL]"_s << QStringList{u"ligand"_s} << u"s"_s
        << QStringList{u"name"_s, u"element"_s};
}

void TestCompletion::expected()
{
    QFETCH(QString, usage);
    QFETCH(QStringList, before);
    QFETCH(QString, kinds);
    QFETCH(QStringList, literal);
    // In a usage such as "view, view set NUMBERS" the first word has a comma attached, which must
    // go before it can serve as the statement.
    const QString statement = usage.section(u' ', 0, 0).remove(u',');
    const vask::ExpectedWords e = vask::expectedWords(usage, statement, before);
    // The letters are added in the fixed order r c s f h o, so a row naming several kinds must use
    // that order. A flag set without being wanted fails as surely as a missing one.
    QString got;
    if (e.representation)
        got += u'r';
    if (e.colour)
        got += u'c';
    if (e.selection)
        got += u's';
    if (e.file)
        got += u'f';
    if (e.help)
        got += u'h';
    if (e.object)
        got += u'o';
    QCOMPARE(got, kinds);
    // The order of the literal words does not matter, so copies are sorted; a word given twice
    // would still fail.
    QStringList sortedGot = e.literal, sortedWanted = literal;
    sortedGot.sort();
    sortedWanted.sort();
    QCOMPARE(sortedGot, sortedWanted);
}

// Candidates must match in full and in order. As the words are the page's own, a new statement
// beginning with s changes the row for S. pocket, 3aid and 3aid_map are not set up by this test,
// so the script node runs must supply them.
void TestCompletion::fromThePagesWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("candidates");
    QTest::newRow("a statement") << u"sty"_s << QStringList{u"style"_s};
    QTest::newRow("statements, any case")
        << u"S"_s << QStringList{u"save"_s, u"script"_s, u"select"_s, u"show"_s,
                                 u"spin"_s, u"stop"_s,   u"style"_s,  u"symmetry"_s};
    QTest::newRow("colour words") << u"color yel"_s << QStringList{u"yellow"_s, u"yellowgreen"_s};
    QTest::newRow("colour schemes")
        << u"color sp"_s << QStringList{u"spectrum"_s, u"springgreen"_s};
    QTest::newRow("background takes a colour")
        << u"background whi"_s << QStringList{u"white"_s, u"whitesmoke"_s};
    QTest::newRow("representations") << u"show c"_s << QStringList{u"cartoon"_s};
    QTest::newRow("hide everything") << u"hide e"_s << QStringList{u"everything"_s};
    QTest::newRow("a selection word")
        << u"select pocket byres (prot"_s << QStringList{u"protein"_s};
    QTest::newRow("a name given with select") << u"color red poc"_s << QStringList{u"pocket"_s};
    QTest::newRow("selection words and names")
        << u"zoom p"_s << QStringList{u"picked"_s, u"pocket"_s, u"protein"_s};
    QTest::newRow("help words") << u"help sel"_s << QStringList{u"select"_s, u"selection"_s};
    QTest::newRow("what align moves") << u"align model 2 and prot"_s << QStringList{u"protein"_s};
    QTest::newRow("what fit moves it onto")
        << u"fit model 2 and name CA, model 1 and na"_s << QStringList{u"name"_s};
    QTest::newRow("align's options") << u"align model 2, model 1 cy"_s << QStringList{u"cycles"_s};
    QTest::newRow("rotate's axes") << u"rotate "_s << QStringList{u"x"_s, u"y"_s, u"z"_s};
    QTest::newRow("a file") << u"load 3a"_s << QStringList{u"3aid.cif.gz"_s, u"3aid.pdb"_s};
    QTest::newRow("a script file") << u"script caf"_s << QStringList{u"caffeine.xyz"_s};
    QTest::newRow("a file to save") << u"save 3aid.p"_s << QStringList{u"3aid.pdb"_s};
    // Only one level is listed, a folder marked by its slash. Candidates repeat the sub/ already
    // typed, because they replace the whole word.
    QTest::newRow("into a folder")
        << u"load sub/"_s << QStringList{u"sub/deep/"_s, u"sub/two.mol2"_s};
    // Words ignore case, as S finding save shows, but file names do not: CAF does not find
    // caffeine.xyz.
    QTest::newRow("files are case-sensitive") << u"load CAF"_s << QStringList{};
    QTest::newRow("a quoted file") << u"load \"my"_s << QStringList{u"my protein.pdb"_s};
    QTest::newRow("after the file") << u"load 3aid.pdb a"_s << QStringList{u"add"_s};
    QTest::newRow("second statement") << u"load 3aid.pdb; sty"_s << QStringList{u"style"_s};
    QTest::newRow("not a statement") << u"frobnicate x"_s << QStringList{};
    QTest::newRow("nothing fits") << u"color qqq"_s << QStringList{};
    // These are the page's objects, not files: 3aid.pdb in the folder begins with 3 too but is not
    // offered.
    QTest::newRow("what delete takes")
        << u"delete 3"_s << QStringList{u"3aid"_s, u"3aid_map"_s};
    QTest::newRow("delete all") << u"delete a"_s << QStringList{u"all"_s};
}

void TestCompletion::fromThePagesWords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, candidates);
    const QString folder = m_folder.path();
    // The lister is passed in, so files are looked for in the test's folder alone. It holds folder
    // by reference, which must outlive this call.
    const vask::Completion c =
        vask::completionFor(vask::completionSpot(text, text.size()), m_words,
                            [&folder](const QString& p) { return vask::fileNames(folder, p); });
    QCOMPARE(c.candidates, candidates);
}

void TestCompletion::fileNamesStayInTheFolder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("all but hidden")
        << u""_s
        << QStringList{u"3aid.cif.gz"_s, u"3aid.pdb"_s, u"caffeine.xyz"_s, u"my protein.pdb"_s,
                       u"sub/"_s};
    QTest::newRow("hidden when asked") << u"."_s << QStringList{u".hidden.pdb"_s};
    QTest::newRow("deeper") << u"sub/deep/o"_s << QStringList{u"sub/deep/one.sdf"_s};
    QTest::newRow("no climbing out") << u"../"_s << QStringList{};
    // sub/.. is still the folder itself and only the second .. leaves it, so a check of how the
    // prefix begins would miss this.
    QTest::newRow("none climbing out later") << u"sub/../../"_s << QStringList{};
    QTest::newRow("no absolute names") << u"/etc/pass"_s << QStringList{};
    QTest::newRow("no home folder") << u"~/"_s << QStringList{};
    QTest::newRow("a folder that is not there") << u"none/"_s << QStringList{};
}

void TestCompletion::fileNamesStayInTheFolder()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, names);
    QCOMPARE(vask::fileNames(m_folder.path(), prefix), names);
}

void TestCompletion::commonPrefix_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("sensitive");
    QTest::addColumn<QString>("common");
    QTest::newRow("none") << QStringList{} << false << u""_s;
    QTest::newRow("one") << QStringList{u"yellow"_s} << false << u"yellow"_s;
    QTest::newRow("shared") << QStringList{u"yellow"_s, u"yellowgreen"_s} << false << u"yellow"_s;
    QTest::newRow("nothing shared") << QStringList{u"red"_s, u"blue"_s} << false << u""_s;
    // Without case all of Pocket is shared, and the spelling comes from the first word. In the
    // next row case counts, so A and a differ at once and nothing is shared.
    QTest::newRow("case folded, spelled as the first")
        << QStringList{u"Pocket"_s, u"pocketB"_s} << false << u"Pocket"_s;
    QTest::newRow("case kept for files") << QStringList{u"Ab.pdb"_s, u"ab.pdb"_s} << true << u""_s;
}

void TestCompletion::commonPrefix()
{
    QFETCH(QStringList, words);
    QFETCH(bool, sensitive);
    QFETCH(QString, common);
    QCOMPARE(vask::commonPrefix(words, sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive),
             common);
}

// closed tells whether word is complete. When false, word is just a beginning that candidates
// share, and more is still to be typed.
void TestCompletion::replacement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("result");
    QTest::newRow("a word") << u"sty"_s << u"style"_s << false << true << u"style"_s;
    QTest::newRow("a plain file") << u"load 3a"_s << u"3aid.pdb"_s << true << true
                                  << u"load 3aid.pdb"_s;
    // The text has no quote yet, so the replacement for my, at 5, must bring both.
    QTest::newRow("a file with a space gets quotes")
        << u"load my"_s << u"my protein.pdb"_s << true << true << u"load \"my protein.pdb\""_s;
    QTest::newRow("a beginning with a space stays open")
        << u"load my"_s << u"my pro"_s << true << false << u"load \"my pro"_s;
    QTest::newRow("a quoted name is closed")
        << u"load \"my"_s << u"my protein.pdb"_s << true << true << u"load \"my protein.pdb\""_s;
    QTest::newRow("a closed quote is not doubled")
        << u"load \"my\""_s << u"my protein.pdb"_s << true << true << u"load \"my protein.pdb\""_s;
    // The slash outweighs closed: a name inside the folder may still follow, so the quote is left
    // open.
    QTest::newRow("a folder stays open")
        << u"load \"su"_s << u"sub/"_s << true << true << u"load \"sub/"_s;
}

void TestCompletion::replacement()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(bool, file);
    QFETCH(bool, closed);
    QFETCH(QString, result);
    // The cursor after the word (before a closing quote).
    const qsizetype cursor =
        text.endsWith(u"\"\""_s) || (text.endsWith(u'"') && text.count(u'"') == 2) ? text.size() - 1
                                                                                   : text.size();
    // For the row with a closed quote, 9 characters long, the cursor is 8, still inside the
    // quotes. The other rows complete at the end of the text.
    const vask::CompletionSpot spot = vask::completionSpot(text, cursor);
    QString out = text;
    // For a quoted word start lies after the opening quote, which therefore stays in out and must
    // not come from the replacement again.
    out.replace(spot.start, spot.end - spot.start,
                vask::replacementFor(spot, word, file, closed, text));
    QCOMPARE(out, result);
}

// Runs on QCoreApplication, so no display is needed. The include after it brings in the code moc
// makes for the Q_OBJECT class above, which has no header.
QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
