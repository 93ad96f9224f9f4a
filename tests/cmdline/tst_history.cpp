/*
 * Tests how executed scripts are remembered: which ones CommandHistory keeps, how HistoryRecall
 * steps through them and how HistoryFile carries them from one run to the next. encodeHistory()
 * writes the scripts as lines of text, and decodeHistory() gives them back or names the damage.
 * load() turns damage into a note for the user and moves the bad file aside, so that save() can
 * start afresh, while append() adds to what is on disk at that moment. The tests that touch files
 * each have a temporary folder, so they do not depend on one another's order.
 */
#include "commandhistory.h"
#include "historyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void keeps_data();
    void keeps();
    void dropsTheOldestPastTheLimit();
    void recallWalksBothWays();
    void recallSkipsWhatIsShownAndStopsAtTheEnds();
    void fileKeepsEveryScriptExactly_data();
    void fileKeepsEveryScriptExactly();
    void damagedBytesAreNamed_data();
    void damagedBytesAreNamed();
    void damagedFileIsSetAsideWithANote();
    void folderInPlaceOfTheFileIsSetAside();
    void missingFileIsAnEmptyHistory();
    void saveMakesTheFolderAndAPrivateFileWhole();
    void appendKeepsWhatAnotherWindowWrote();
    void defaultPathFollowsTheEnvironment();
};

// Only a repeat directly after its like is dropped, so a, b, a stays whole. Scripts are compared
// exactly: a and a with a line break are two entries. longestEntry itself is still allowed, and
// one character more is refused without disturbing its neighbours.
void TestHistory::keeps_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("in order") << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("the same twice running, once")
        << QStringList{u"a"_s, u"a"_s, u"b"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("the same again later, again")
        << QStringList{u"a"_s, u"b"_s, u"a"_s} << QStringList{u"a"_s, u"b"_s, u"a"_s};
    QTest::newRow("blank scripts not at all")
        << QStringList{u""_s, u"  \r\n"_s, u"a"_s} << QStringList{u"a"_s};
    QTest::newRow("a trailing line break makes another script")
        << QStringList{u"a"_s, u"a\r\n"_s} << QStringList{u"a"_s, u"a\r\n"_s};
    QTest::newRow("too long not at all")
        << QStringList{u"a"_s, QString(vask::CommandHistory::longestEntry + 1, u'x'), u"b"_s}
        << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("the longest kept")
        << QStringList{QString(vask::CommandHistory::longestEntry, u'x')}
        << QStringList{QString(vask::CommandHistory::longestEntry, u'x')};
}

void TestHistory::keeps()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, kept);
    vask::CommandHistory history;
    for (const QString& script : added)
        history.add(script);
    QCOMPARE(history.entries(), kept);
    // Read from a file, the same rules hold.
    vask::CommandHistory read;
    // setEntries() takes a whole list at once, so it has to apply the rules itself; a file may
    // hold repeats or blank scripts.
    read.setEntries(added);
    QCOMPARE(read.entries(), kept);
}

void TestHistory::dropsTheOldestPastTheLimit()
{
    vask::CommandHistory history;
    QCOMPARE(history.limit(), 1000);
    // The number makes each script differ from the one before, or the rule on repeats would drop
    // it. Of 0 to 1004 the first five go, leaving 5 to 1004.
    for (int i = 0; i < 1005; ++i)
        QVERIFY(history.add(u"rotate x %1"_s.arg(i)));
    QCOMPARE(history.entries().size(), 1000);
    QCOMPARE(history.entries().first(), u"rotate x 5"_s);
    QCOMPARE(history.entries().last(), u"rotate x 1004"_s);

    QStringList many;
    for (int i = 0; i < 1200; ++i)
        many << u"zoom %1"_s.arg(i);
    // Replaces the thousand entries above and keeps the newest of the list given: 1200 less 200
    // leaves zoom 200 to zoom 1199.
    history.setEntries(many);
    QCOMPARE(history.entries(), many.mid(200));
}

void TestHistory::recallWalksBothWays()
{
    vask::CommandHistory history;
    for (const QString& s : {u"one"_s, u"two"_s, u"three"_s})
        history.add(s);
    vask::HistoryRecall recall(history);
    // Before a walk has begun there is nothing newer to go to.
    QVERIFY(!recall.newer());
    // The first step back starts the walk and puts the typed text by. Later calls pass the entry
    // now shown, which must not take its place.
    QCOMPARE(recall.older(u"typed"_s), u"three"_s);
    QCOMPARE(recall.older(u"three"_s), u"two"_s);
    QCOMPARE(recall.older(u"two"_s), u"one"_s);
    QCOMPARE(recall.newer(), u"two"_s);
    QCOMPARE(recall.newer(), u"three"_s);
    QVERIFY(recall.walking());
    // Past the newest: what was being typed, and the walk is over.
    QCOMPARE(recall.newer(), u"typed"_s);
    QVERIFY(!recall.walking());
    QVERIFY(!recall.newer());
    // A new walk keeps the new text being typed.
    QCOMPARE(recall.older(u"other"_s), u"three"_s);
    QCOMPARE(recall.newer(), u"other"_s);
}

void TestHistory::recallSkipsWhatIsShownAndStopsAtTheEnds()
{
    vask::CommandHistory history;
    // Made while the history is empty, yet it finds the entries added below, so it looks at the
    // history itself and not at a copy. The history must outlive it.
    vask::HistoryRecall recall(history);
    QVERIFY(!recall.older(u"x"_s));
    QVERIFY(!recall.walking());

    history.add(u"one"_s);
    history.add(u"two"_s);
    // The script just executed is still in the box: one step goes past it.
    QCOMPARE(recall.older(u"two"_s), u"one"_s);
    // At the oldest entry a further step gives nothing but keeps the place: the next newer() goes
    // from one to two, and the walk is not over.
    QVERIFY(!recall.older(u"one"_s));
    QCOMPARE(recall.newer(), u"two"_s);
    QCOMPARE(recall.newer(), u"two"_s); // what was typed was "two"
    recall.reset();
    // Only the shown script in the history: nothing older to go to.
    vask::CommandHistory single;
    single.add(u"only"_s);
    vask::HistoryRecall alone(single);
    QVERIFY(!alone.older(u"only"_s));
    QVERIFY(!alone.walking());
}

void TestHistory::fileKeepsEveryScriptExactly_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("plain") << QStringList{u"load 3aid.pdb"_s, u"style cartoon"_s};
    QTest::newRow("line breaks of every kind") << QStringList{
        u"load 3aid.pdb\r\nstyle cartoon\r\n"_s, u"a\nb\rc"_s, u"a\u2029b\u2028c\ufdd0d\ufdd1e"_s};
    // A backslash followed by n in a script must come back as those two characters and not as a
    // line break, so backslashes need escaping too. The script ending in a backslash checks that
    // it does not swallow the line's end.
    QTest::newRow("backslashes and what looks like an escape")
        << QStringList{u"echo \\n is not a line break"_s, u"echo \\\\ \\"_s, u"\\r\\"_s};
    QTest::newRow("quotes, tabs, other scripts")
        << QStringList{u"load \"my file.pdb\"\tadd"_s, u"echo Å ü 分子 🧪"_s, u"#x"_s};
}

void TestHistory::fileKeepsEveryScriptExactly()
{
    QFETCH(QStringList, entries);
    const QByteArray bytes = vask::encodeHistory(entries);
    // The space after the 1 matters: the header goes on after the version, and a later version
    // such as 12 does not begin this way.
    QVERIFY(bytes.startsWith("# vask history 1 "));
    // One script a line: the file's own line breaks are those after each.
    QCOMPARE(bytes.count('\n'), entries.size() + 1);
    QVERIFY(!bytes.contains('\r'));
    const vask::DecodedHistory decoded = vask::decodeHistory(bytes);
    QCOMPARE(decoded.damage, QString());
    QCOMPARE(decoded.entries, entries);
}

void TestHistory::damagedBytesAreNamed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << u"does not begin"_s;
    QTest::newRow("another file") << QByteArray("load a.pdb\n") << u"does not begin"_s;
    QTest::newRow("a later version") << QByteArray("# vask history 12\nx\n") << u"does not begin"_s;
    QTest::newRow("not UTF-8") << QByteArray("# vask history 1\nab\xff\xfe\n") << u"UTF-8"_s;
    QTest::newRow("cut off") << QByteArray("# vask history 1\nzoom 5") << u"cut off"_s;
    QTest::newRow("a backslash for nothing")
        << QByteArray("# vask history 1\nok\necho \\t\n") << u"line 3"_s;
    QTest::newRow("a backslash at the end")
        << QByteArray("# vask history 1\necho \\\n") << u"backslash"_s;
    QTest::newRow("a bare carriage return")
        << QByteArray("# vask history 1\nzoom 5\r\n") << u"carriage return"_s;
}

void TestHistory::damagedBytesAreNamed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const vask::DecodedHistory decoded = vask::decodeHistory(bytes);
    QVERIFY2(decoded.damage.contains(reason), qPrintable(decoded.damage));
    // One bad line discards the whole list, even the good ok before it, so a caller never gets
    // part of a history.
    QVERIFY(decoded.entries.isEmpty());
}

void TestHistory::damagedFileIsSetAsideWithANote()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"history"_s);
    const QByteArray damaged("# vask history 1\nspin on\necho \\q\n");
    // The damaged name is taken beforehand, which forces load() to look for another. Each file is
    // closed at the end of its turn, so its bytes are on disk before load() reads them.
    for (const QString& name : {u"history"_s, u"history.damaged"_s}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    vask::HistoryFile history(path);
    const vask::HistoryFile::Loaded loaded = history.load();
    QVERIFY(loaded.entries.isEmpty());
    QVERIFY(loaded.writable);
    // Named with where it went; the one set aside before is left alone.
    const QString aside = path + u".damaged-2"_s;
    QVERIFY2(loaded.note.contains(path) && loaded.note.contains(aside) &&
                 loaded.note.contains(u"line 3"_s),
             qPrintable(loaded.note));
    QVERIFY(!QFileInfo::exists(path));
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The file is moved with its bytes unchanged, so the user can still rescue scripts from it.
    QCOMPARE(kept.readAll(), damaged);
    // The new history writes and reads again.
    QCOMPARE(history.save({u"spin off"_s}), QString());
    const vask::HistoryFile::Loaded again = history.load();
    QCOMPARE(again.entries, QStringList{u"spin off"_s});
    QCOMPARE(again.note, QString());
}

void TestHistory::folderInPlaceOfTheFileIsSetAside()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"history"_s);
    // Making a folder inside turns the path itself into a folder that is not empty, and the whole
    // of it has to move.
    QVERIFY(QDir().mkpath(path + u"/inside"_s));
    const vask::HistoryFile::Loaded loaded = vask::HistoryFile(path).load();
    QVERIFY2(loaded.note.contains(u"folder"_s), qPrintable(loaded.note));
    QVERIFY(QFileInfo(path + u".damaged/inside"_s).isDir());
    QCOMPARE(vask::HistoryFile(path).save({u"a"_s}), QString());
}

void TestHistory::missingFileIsAnEmptyHistory()
{
    QTemporaryDir dir;
    const vask::HistoryFile::Loaded loaded = vask::HistoryFile(dir.filePath(u"history"_s)).load();
    QVERIFY(loaded.entries.isEmpty());
    QCOMPARE(loaded.note, QString());
    QVERIFY(loaded.writable);
    // Loading must not create anything: an empty history alone leaves no file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestHistory::saveMakesTheFolderAndAPrivateFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data/vask/history"_s);
    vask::HistoryFile history(path);
    QStringList entries;
    for (int i = 0; i < 1000; ++i)
        entries << u"rotate y %1\r\nzoom 110"_s.arg(i);
    QCOMPARE(history.save(entries), QString());
    // save() replaces the file and does not add to it: the second list is the first without its
    // oldest entry, and 999 entries are read back.
    QCOMPARE(history.save(entries.mid(1)), QString());
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.filePath(u"data/vask"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"history"_s});
    QCOMPARE(history.load().entries, entries.mid(1));

    // Where the folder cannot be made, the reason names the file.
    QFile blocker(dir.filePath(u"file"_s));
    // A plain file where a folder is needed stops mkpath() whoever runs the test, while taking
    // away permissions would not stop root.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString error = vask::HistoryFile(dir.filePath(u"file/vask/history"_s)).save(entries);
    QVERIFY2(error.contains(u"file/vask/history"_s), qPrintable(error));
}

void TestHistory::appendKeepsWhatAnotherWindowWrote()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"vask/history"_s);
    // Two windows, each with the file as it was when it started.
    const vask::HistoryFile one(path), two(path);
    QCOMPARE(one.append({u"load 3aid.pdb"_s}, 1000), QString());
    // two was made before one wrote, yet must keep what one added, so append() reads the file
    // again. The second spin on is a repeat and is dropped.
    QCOMPARE(two.append({u"spin on"_s, u"spin on"_s}, 1000), QString());
    QCOMPARE(one.append({u"spin on"_s, u"zoom 50"_s}, 1000), QString());
    // The spin on appended by one repeats the last entry on disk, written by two, so it is dropped
    // there as well. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    QCOMPARE(one.load().entries, (QStringList{u"load 3aid.pdb"_s, u"spin on"_s, u"zoom 50"_s}));
    // Held to the limit, the oldest dropped.
    QCOMPARE(two.append({u"a"_s, u"b"_s}, 3), QString());
    QCOMPARE(two.load().entries, (QStringList{u"zoom 50"_s, u"a"_s, u"b"_s}));
    // No lock is left behind.
    QCOMPARE(QDir(dir.filePath(u"vask"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"history"_s});
}

void TestHistory::defaultPathFollowsTheEnvironment()
{
    QTemporaryDir dir;
    // qgetenv() gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing, which the end of the test relies on.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldOff = qgetenv("VASK_NO_HISTORY");
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    qunsetenv("VASK_NO_HISTORY");
    QCOMPARE(vask::HistoryFile::defaultPath(), dir.path() + u"/vask/history"_s);
    // Being set is not enough to turn the history off: with 0 the path stays, with 1 it is empty.
    qputenv("VASK_NO_HISTORY", "0");
    QCOMPARE(vask::HistoryFile::defaultPath(), dir.path() + u"/vask/history"_s);
    qputenv("VASK_NO_HISTORY", "1");
    QCOMPARE(vask::HistoryFile::defaultPath(), QString());
    qputenv("VASK_NO_HISTORY", oldOff);
    // Putting back a null array can leave the variable set but empty, so one that was unset before
    // is removed again.
    if (oldOff.isNull())
        qunsetenv("VASK_NO_HISTORY");
    qputenv("XDG_DATA_HOME", oldData);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
