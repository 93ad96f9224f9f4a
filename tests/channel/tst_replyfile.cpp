/*
 * Exercises vask::ReplyFile through a real temporary folder and reads back what it leaves on disk.
 * One folder is shared by the whole run, and init empties it before each test function and each
 * data row, so no case sees another's files. A reply goes through taken, which writes the running
 * state, and then done, which writes the result. done returns an optional error, so a negated call
 * asserts success. whatStandsThere first puts something at the reply's path, then checks that a
 * refused write leaves it as it was.
 */
#include "replyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestReplyFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void runningThenDone();
    void lastFinishedLineIsNotAnsweredTwice();
    void whatStandsThere_data();
    void whatStandsThere();
    void tagText_data();
    void tagText();

private:
    // ReplyFile is given just the folder, so this states separately which file name it must use
    // there.
    QString replyPath() const { return m_dir.filePath(u"vaskreply.json"_s); }
    QTemporaryDir m_dir;
};

// An unreadable file gives a marker text rather than empty bytes, so a failed open shows up in the
// comparison and can't pass for an empty file.
static QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Missing or malformed JSON gives an empty object, whose values read as empty strings and so fail
// the comparisons below.
static QJsonObject readReply(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

// Hidden catches a temporary file whose name starts with a dot; System catches FIFOs and dangling
// links, which QDir otherwise leaves out.
static QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

void TestReplyFile::init()
{
    QVERIFY(m_dir.isValid());
    // This removes the folder itself as well as its contents, so it has to be made again before a
    // test can write there.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
}

void TestReplyFile::runningThenDone()
{
    vask::ReplyFile reply(m_dir.path());
    QVERIFY(!reply.taken(u"0.1234567"_s));
    // Compared as bytes because a parsed object would hide the key order and the final newline:
    // QJsonObject sorts its keys, which would put state before tag.
    QCOMPARE(readAll(replyPath()), QByteArray("{\"tag\":\"0.1234567\",\"state\":\"running\"}\n"));
    const QByteArray reports = R"([{"statement":"count ligand","text":"42 atoms","value":42}])";
    QVERIFY(!reply.done(u"0.1234567"_s, {false, u"42 atoms; error: \"x\" é ☕"_s, reports}));
    const QByteArray written = readAll(replyPath());
    const QJsonObject object = readReply(replyPath());
    QCOMPARE(object.value(u"tag"_s).toString(), u"0.1234567"_s);
    QCOMPARE(object.value(u"state"_s).toString(), u"done"_s);
    // The default is true, so a reply without "ok" fails here instead of passing as false.
    QCOMPARE(object.value(u"ok"_s).toBool(true), false);
    QCOMPARE(object.value(u"status"_s).toString(), u"42 atoms; error: \"x\" é ☕"_s);
    // The reports must be a real array in the object; a quoted string would read as an empty
    // array. The sample's keys are already in sorted order, so writing it out again gives the same
    // bytes.
    QCOMPARE(QJsonDocument(object.value(u"reports"_s).toArray()).toJson(QJsonDocument::Compact),
             reports);
    // UTF-8, the entries as the page wrote them, and no temporary file left.
    QVERIFY(written.contains("\xc3\xa9 \xe2\x98\x95"));
    QVERIFY(written.contains(reports));
    QCOMPARE(entries(m_dir.path()), QStringList{u"vaskreply.json"_s});
}

void TestReplyFile::lastFinishedLineIsNotAnsweredTwice()
{
    vask::ReplyFile reply(m_dir.path());
    // done is called without taken first: finishing a line is enough to make its tag the last
    // finished one.
    QVERIFY(!reply.done(u"0.5"_s, {true, u"first"_s, "[]"}));
    // "refresh page" runs the last line again; so does a restart's replay.
    QVERIFY(!reply.taken(u"0.5"_s));
    QVERIFY(!reply.done(u"0.5"_s, {true, u"again"_s, "[]"}));
    // One check covers both calls: a running state would have no status, and a second answer would
    // say "again".
    QCOMPARE(readReply(replyPath()).value(u"status"_s).toString(), u"first"_s);
    // 0.25 is smaller than 0.5 and still counts as new: what matters is that the tag differs, not
    // that it grows.
    QVERIFY(!reply.taken(u"0.25"_s));
    QCOMPARE(readReply(replyPath()).value(u"state"_s).toString(), u"running"_s);
    QVERIFY(!reply.done(u"0.25"_s, {true, u"second"_s, "[]"}));
    QCOMPARE(readReply(replyPath()).value(u"status"_s).toString(), u"second"_s);
}

void TestReplyFile::whatStandsThere_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // null: the reply is written
    const auto refused = [](const char* what) {
        return u"vaskreply.json is %1; vask writes only a regular file there"_s.arg(
            QLatin1String(what));
    };
    QTest::newRow("nothing") << u"missing"_s << QString();
    QTest::newRow("regular file") << u"file"_s << QString();
    QTest::newRow("symlink to a file") << u"symlink"_s << refused("a symbolic link");
    QTest::newRow("dangling symlink") << u"dangling"_s << refused("a symbolic link");
    QTest::newRow("FIFO") << u"fifo"_s << refused("a FIFO (named pipe)");
    QTest::newRow("folder") << u"folder"_s << refused("a folder");
    // This reason and the next are the system's own texts for ENOENT and EFBIG, unlike vask's own
    // wording in the rows above.
    QTest::newRow("folder does not exist") << u"no folder"_s << u"No such file or directory"_s;
    QTest::newRow("disk fills part-way") << u"size limit"_s << u"File too large"_s;
}

void TestReplyFile::whatStandsThere()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    // Stays the test's folder except for "no folder", where it names one that is never made.
    QString folder = m_dir.path();
    const QString path = replyPath();
    const QString target = m_dir.filePath(u"precious.txt"_s);
    const QByteArray precious = "someone else's file\n";
    const QByteArray old = "{\"tag\":\"0.5\",\"state\":\"running\"}\n";
    const auto write = [](const QString& p, const QByteArray& bytes) {
        QFile file(p);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (setup == u"file" || setup == u"size limit") {
        // Both setups start from an older reply: "file" must replace it, "size limit" must leave
        // it whole.
        QVERIFY(write(path, old));
    } else if (setup == u"symlink") {
        // The target has known contents, so a write that followed the link would show in them.
        QVERIFY(write(target, precious));
        QVERIFY(QFile::link(target, path));
    } else if (setup == u"dangling") {
        // The target is not made, so a write that followed the link would create it.
        QVERIFY(QFile::link(target, path));
    } else if (setup == u"fifo") {
        // No one reads this FIFO, so an ordinary blocking open for writing would hang the test;
        // done has to find out what stands there first.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (setup == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == u"no folder") {
        folder = m_dir.filePath(u"gone"_s);
    }
    const QStringList before = entries(m_dir.path());

    vask::ReplyFile reply(folder);
    // The 200 letters alone put the reply well past the 20-byte limit set below, so the write
    // fails after it has begun.
    const vask::LineOutcome outcome{true, u"%1"_s.arg(QString(200, u'x')), "[]"};
    std::optional<vask::ReplyFileError> error;
    if (setup == u"size limit") {
        // A full disk as a file size limit, which binds root too.
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered; the hard limit stays, so the old value can be put back
        // without privileges.
        struct rlimit small = saved;
        small.rlim_cur = 20;
        // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG and
        // done can report it.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The error is kept and checked later, because a failing check here would return with the
        // limit and the signal setting still in force.
        error = reply.done(u"0.75"_s, outcome);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
    } else {
        error = reply.done(u"0.75"_s, outcome);
    }

    if (reason.isNull()) {
        // The condition keeps the message from being read out of an empty optional.
        QVERIFY2(!error, error ? qPrintable(error->message()) : "");
        QCOMPARE(readReply(path).value(u"tag"_s).toString(), u"0.75"_s);
        return;
    }
    QVERIFY2(error, "a failure was taken for success");
    QCOMPARE(error->reason, reason);
    // The message names the full path in the folder that was asked for, so "no folder" shows the
    // one that is missing.
    QCOMPARE(error->message(), u"Cannot write the reply file %1: %2"_s.arg(
                                   QDir(folder).absoluteFilePath(u"vaskreply.json"_s), reason));
    // Whatever stood there is as it was, and no temporary file is left.
    QCOMPARE(entries(m_dir.path()), before);
    const QFileInfo after(path);
    if (setup == u"symlink") {
        QVERIFY(after.isSymLink());
        QCOMPARE(readAll(target), precious);
    } else if (setup == u"dangling") {
        QVERIFY(after.isSymLink());
        QVERIFY(!QFileInfo::exists(target));
    } else if (setup == u"fifo") {
        struct stat info;
        // lstat looks at the path itself and opens nothing, so it can't block on the FIFO.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else if (setup == u"folder") {
        // isDir follows links, so the second condition rules out a link to a folder.
        QVERIFY(after.isDir() && !after.isSymLink());
    } else if (setup == u"size limit") {
        QCOMPARE(readAll(path), old);
    }
}

void TestReplyFile::tagText_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("taken");
    QTest::newRow("host's") << u"0.2958691"_s << true;
    // A minus is taken inside the exponent, though the "sign" row refuses one in front.
    QTest::newRow("exponent") << u"5.960464e-08"_s << true;
    QTest::newRow("no leading digit") << u".5"_s << true;
    QTest::newRow("zero") << u"0"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("sign") << u"-0.5"_s << false;
    QTest::newRow("quote") << u"0.5\""_s << false;
    QTest::newRow("two points") << u"0.5.5"_s << false;
    // 102 characters, otherwise a well-formed number, so length is the sole ground for refusing
    // it.
    QTest::newRow("too long") << u"0."_s + QString(100, u'1') << false;
}

void TestReplyFile::tagText()
{
    QFETCH(QString, tag);
    QFETCH(bool, taken);
    QCOMPARE(vask::isTagText(tag), taken);
}

QTEST_GUILESS_MAIN(TestReplyFile)
#include "tst_replyfile.moc"
