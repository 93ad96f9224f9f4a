/*
 * Checks the writing of result files into a working folder. The first table tests the naming rules
 * on text alone: a name is either split into its path parts or refused with a reason. The second
 * puts real files, links and folders in the way, writes through writeOutputFile and then looks at
 * the result, at what stood there before and at places outside the folder. The last test cuts a
 * replacement short and expects the old file back whole. The tests that write also search the
 * whole tree for temporary files left behind.
 */
#include "outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void names_data();
    void names();
    void writes_data();
    void writes();
    void replacesWholeOrNotAtAll();

private:
    // The working folder lies one level below the temporary one, so a name that climbs out of it
    // lands where the test can look for it and init() can clear it away.
    QString work() const { return m_dir.path() + u"/work"_s; }
    QStringList leftovers() const;
    QTemporaryDir m_dir;
};

// The marker text stands for a file that cannot be opened, so a comparison with the expected bytes
// fails visibly.
static QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

static bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Opening for writing alone empties an existing file. A short write counts as failure, so a
    // test does not go on with half a fixture.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Root writes through permission bits, so as root the write is made by a
// child that has given up root first. *ran is false if that was impossible.
static std::optional<vask::OutputFileError> writeWithoutPrivileges(const QString& folder,
                                                                   const QString& name,
                                                                   const QByteArray& bytes,
                                                                   bool* ran)
{
    *ran = true;
    if (::geteuid() != 0)
        return vask::writeOutputFile(folder, name, bytes);
    // The child's result is lost with its memory, so its reason is sent through this pipe.
    int channel[2];
    if (::pipe(channel) != 0)
        return *ran = false, std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const gid_t nogroup = 65534;
        // Groups must be given up while still root, so setuid comes last. If one of the calls
        // fails, the child leaves without writing, and the caller skips the test.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const auto error = vask::writeOutputFile(folder, name, bytes);
        // An empty message stands for success, so a reason must not be empty to be seen as a
        // failure.
        const QByteArray out = error ? error->reason.toUtf8() : "";
        const bool sent = ::write(channel[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    // Reading goes on until the child has closed its end. This comes before waitpid, so a child
    // with much to send could not block on a full pipe while the parent waits for it.
    QByteArray out;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    // A failed fork also arrives here, after an empty read. The comma expression clears *ran and
    // still returns no error, so the caller has to look at ran first.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return *ran = false, std::nullopt;
    if (out.isEmpty())
        return std::nullopt;
    // Only the reason travelled through the pipe. The name is filled in from the argument, so a
    // check of error->name tells nothing about writeOutputFile in this case.
    return vask::OutputFileError{name, QString::fromUtf8(out)};
}

void TestOutputFile::init()
{
    QVERIFY(m_dir.isValid());
    // The temporary folder goes too, and mkpath below makes it and the working folder again. A
    // file or a changed permission from the previous row does not last.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work()));
    // Others may pass through, for the writes made without root's rights.
    for (const QString& folder : {m_dir.path(), work()})
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ExeOther));
}

// Every file below the test folder whose name marks it as a temporary one.
QStringList TestOutputFile::leftovers() const
{
    QStringList found;
    // The lambda calls itself, which needs a declared type: with auto its name could not be used
    // inside its own body.
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        // Hidden is needed because the marker begins with a dot, and System because FIFOs and
        // dangling links are otherwise left out of the list.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        for (const QFileInfo& e : entries) {
            if (e.fileName().contains(u".vask-"_s))
                found << e.filePath();
            // Links to folders are not entered, so the search stays below the test folder and
            // cannot run in a circle.
            if (e.isDir() && !e.isSymLink())
                walk(e.filePath());
        }
    };
    walk(m_dir.path());
    return found;
}

void TestOutputFile::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parts");   // joined by '|' when written
    QTest::addColumn<QString>("refusal"); // the start of the reason when refused

    const QString w = u"/home/me/work"_s;
    QTest::newRow("in the folder") << u"pocket.png"_s << u"pocket.png"_s << QString();
    QTest::newRow("upper-case extension") << u"A.PDB"_s << u"A.PDB"_s << QString();
    QTest::newRow("subfolder") << u"pictures/a.png"_s << u"pictures|a.png"_s << QString();
    // Single dots and doubled slashes drop out, leaving the same parts as pictures/a.png.
    QTest::newRow("dot and double slash")
        << u"./pictures//a.png"_s << u"pictures|a.png"_s << QString();
    QTest::newRow("spaces and accents")
        << u"my files/é ☕.xyz"_s << u"my files|é ☕.xyz"_s << QString();
    // An absolute name below the folder is accepted and cut down to the part after it:
    // /home/me/work/sub/a.sdf gives sub and a.sdf.
    QTest::newRow("absolute inside") << w + u"/sub/a.sdf"_s << u"sub|a.sdf"_s << QString();
    QTest::newRow("mol") << u"a.mol"_s << u"a.mol"_s << QString();
    QTest::newRow("parent") << u"../a.png"_s << QString()
                            << u"the name leaves the working folder (it holds ..)"_s;
    // One step goes down and two go up, so a check of the first part alone would miss it.
    QTest::newRow("parent further in")
        << u"sub/../../a.png"_s << QString() << u"the name leaves the working folder"_s;
    QTest::newRow("absolute with parent")
        << w + u"/../a.png"_s << QString() << u"the name leaves the working folder"_s;
    QTest::newRow("absolute outside")
        << u"/etc/a.png"_s << QString()
        << u"it is outside the working folder /home/me/work (vask writes"_s;
    // "workshop" begins with "work", so comparing the bare start of the path would accept it. The
    // match has to end at a slash.
    QTest::newRow("absolute beside with the same start")
        << u"/home/me/workshop/a.png"_s << QString() << u"it is outside the working folder"_s;
    QTest::newRow("the folder itself") << w << QString() << u"it is outside the working folder"_s;
    QTest::newRow("control character")
        << u"a\nb.png"_s << QString() << u"the name holds a control character"_s;
    // The length is given because a string read up to its terminator would stop at the NUL and
    // leave just "a".
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b.png", 7) << QString()
                         << u"the name holds a control character"_s;
    QTest::newRow("backslash") << u"a\\b.png"_s << QString()
                               << u"the name holds a control character or a backslash"_s;
    QTest::newRow("empty") << QString() << QString() << u"no file name was given"_s;
    QTest::newRow("ends in a folder")
        << u"pictures/"_s << QString() << u"the name ends in a folder, not a file"_s;
    QTest::newRow("only dots") << u"./."_s << QString() << u"the name ends in a folder"_s;
    // The rule is a list of permitted extensions, so one that is not named is refused, here the
    // command file's own.
    QTest::newRow("wrong extension")
        << u"vaskcmd.js"_s << QString()
        << u"files ending in .js are not written (vask writes only .png, .mp4, .webm, .gif, .pdb, "
           ".xyz, .sdf, .mol and .vsk files)"_s;
    QTest::newRow("no extension") << u"pocket"_s << QString() << u"the name has no extension"_s;
    // A leading dot with nothing before it does not count as the start of an extension.
    QTest::newRow("only an extension") << u".png"_s << QString() << u"the name has no extension"_s;
}

void TestOutputFile::names()
{
    QFETCH(QString, name);
    QFETCH(QString, parts);
    QFETCH(QString, refusal);
    // The folder is given with a slash at its end, yet the refusals name it without one. It need
    // not exist, as the names are judged by their text.
    const auto checked = vask::checkOutputName(u"/home/me/work/"_s, name);
    if (refusal.isNull()) {
        // get_if gives null when the variant holds the other alternative, so one pointer tells
        // both which answer came and what it says.
        const auto* out = std::get_if<vask::OutputName>(&checked);
        QVERIFY2(out, out ? "" : qPrintable(std::get<vask::OutputRefusal>(checked).reason));
        QCOMPARE(out->parts.join(u'|'), parts);
    } else {
        const auto* out = std::get_if<vask::OutputRefusal>(&checked);
        QVERIFY2(out, "a name that breaks the rules was let through");
        // Rows may give just the start of a reason, so the full text is shown when the match
        // fails.
        QVERIFY2(out->reason.startsWith(refusal), qPrintable(out->reason));
    }
}

void TestOutputFile::writes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // null: written

    QTest::newRow("new file") << u"nothing"_s << u"a.pdb"_s << QString();
    QTest::newRow("replaces a file") << u"file"_s << u"a.pdb"_s << QString();
    QTest::newRow("into a subfolder") << u"subfolder"_s << u"sub/a.pdb"_s << QString();
    // The temporary path differs from run to run, so rows write <work> and <outside>, which
    // writes() replaces with the real folders.
    QTest::newRow("absolute inside") << u"nothing"_s << u"<work>/a.pdb"_s << QString();
    QTest::newRow("symlink named like the file")
        << u"symlink"_s << u"a.pdb"_s
        << u"a.pdb is a symbolic link, and vask does not write through links"_s;
    QTest::newRow("dangling symlink")
        << u"dangling"_s << u"a.pdb"_s
        << u"a.pdb is a symbolic link, and vask does not write through links"_s;
    QTest::newRow("symlink to a folder on the way")
        << u"linked folder"_s << u"sub/a.pdb"_s
        << u"sub is a symbolic link, and vask does not write through links"_s;
    QTest::newRow("folder missing")
        << u"nothing"_s << u"gone/a.pdb"_s << u"the folder gone does not exist"_s;
    // The "file" setup puts a regular file at a.pdb, and the name then uses it as a folder.
    QTest::newRow("a file where a folder should be")
        << u"file"_s << u"a.pdb/b.pdb"_s << u"a.pdb is not a folder"_s;
    QTest::newRow("a folder of that name") << u"folder"_s << u"a.pdb"_s << u"a.pdb is a folder"_s;
    QTest::newRow("FIFO of that name")
        << u"fifo"_s << u"a.pdb"_s
        << u"a.pdb is a FIFO (named pipe); vask replaces only a regular file"_s;
    QTest::newRow("read-only folder") << u"read-only"_s << u"a.pdb"_s << u"Permission denied"_s;
    QTest::newRow("parent") << u"nothing"_s << u"../a.pdb"_s
                            << u"the name leaves the working folder (it holds ..); vask writes "
                               "files only in the working folder and folders below it"_s;
    QTest::newRow("absolute outside")
        << u"nothing"_s << u"<outside>/a.pdb"_s << u"it is outside the working folder"_s;
    QTest::newRow("wrong extension")
        << u"nothing"_s << u"a.sh"_s << u"files ending in .sh are not written"_s;
}

void TestOutputFile::writes()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    name.replace(u"<work>"_s, work());
    name.replace(u"<outside>"_s, m_dir.path());
    const QString target = m_dir.filePath(u"precious.pdb"_s);
    const QByteArray precious = "someone else's file\n";
    const QByteArray bytes = "HETATM    1  O   HOH A   1       0.000   0.000   0.000\nEND\n";
    const QString file = work() + u"/a.pdb"_s;

    if (setup == u"file") {
        // The old file is longer than the new bytes, so leftover content would show. Its mode of
        // 0600 is narrower than files usually get, so a replacement made with default rights would
        // show as well.
        QVERIFY(writeFile(file, QByteArray(3000, 'x')));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    } else if (setup == u"subfolder") {
        QVERIFY(QDir().mkdir(work() + u"/sub"_s));
    } else if (setup == u"symlink") {
        QVERIFY(writeFile(target, precious));
        QVERIFY(QFile::link(target, file));
    } else if (setup == u"dangling") {
        QVERIFY(QFile::link(target, file));
    } else if (setup == u"linked folder") {
        // The link leads out of the working folder. The folder it points to is checked afterwards
        // and must still be empty.
        QVERIFY(QDir().mkdir(m_dir.filePath(u"elsewhere"_s)));
        QVERIFY(QFile::link(m_dir.filePath(u"elsewhere"_s), work() + u"/sub"_s));
    } else if (setup == u"folder") {
        QVERIFY(QDir().mkdir(file));
    } else if (setup == u"fifo") {
        // No process has this FIFO open, so a plain open for writing would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    } else if (setup == u"read-only") {
        // Taking away write permission stops new entries from being made in the folder, which root
        // would not notice. That is why this setup goes through the child below.
        QVERIFY(QFile::setPermissions(work(), QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    }

    std::optional<vask::OutputFileError> error;
    if (setup == u"read-only") {
        bool ran = false;
        error = writeWithoutPrivileges(work(), name, bytes, &ran);
        if (!ran)
            QSKIP("running as root and cannot give up root to meet a permission check");
    } else {
        error = vask::writeOutputFile(work(), name, bytes);
    }

    if (reason.isNull()) {
        QVERIFY2(!error, error ? qPrintable(error->message()) : "");
        // The absolute name ends up at the same path as the plain one, so only the subfolder row
        // needs another place.
        const QString written = setup == u"subfolder" ? work() + u"/sub/a.pdb"_s : file;
        QCOMPARE(readAll(written), bytes);
        if (setup == u"file") { // a replaced file keeps who may read it
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(written).constData(), &info), 0);
            // The mask drops the bits for the file type, leaving the permissions: 0600 as set
            // above.
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
        }
    } else {
        QVERIFY2(error, "a failure was taken for success");
        // The error repeats the name as it was asked for, not a tidied or absolute form.
        QCOMPARE(error->name, name);
        QVERIFY2(error->reason.startsWith(reason), qPrintable(error->reason));
        QCOMPARE(error->message(), u"cannot write %1: %2"_s.arg(name, error->reason));
    }
    // What stood there is as it was, and nothing was left half-written.
    if (setup == u"symlink") {
        QVERIFY(QFileInfo(file).isSymLink());
        QCOMPARE(readAll(target), precious);
    } else if (setup == u"dangling") {
        QVERIFY(QFileInfo(file).isSymLink());
        // exists() follows links, so this asks about the target: the write must not have created
        // it through the link.
        QVERIFY(!QFileInfo::exists(target));
    } else if (setup == u"linked folder") {
        QVERIFY(QDir(m_dir.filePath(u"elsewhere"_s))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    } else if (setup == u"folder") {
        QVERIFY(QFileInfo(file).isDir());
    } else if (setup == u"fifo") {
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else if (setup == u"file" && !reason.isNull()) {
        // This is the row that uses a.pdb as a folder. The file in the way must keep its 3000
        // bytes.
        QCOMPARE(readAll(file), QByteArray(3000, 'x'));
    } else if (!reason.isNull() && setup != u"nothing") {
        // Of the setups, the read-only folder is what remains here. The ones with nothing set up
        // are covered by the stricter check below, that the folder is empty.
        QVERIFY(!QFileInfo::exists(file));
    }
    if (!reason.isNull()) {
        // Both ../a.pdb and the absolute name outside would have landed here.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(u"a.pdb"_s)));
        if (setup == u"nothing")
            QVERIFY(QDir(work()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    QCOMPARE(leftovers(), QStringList());
}

void TestOutputFile::replacesWholeOrNotAtAll()
{
    // A full disk as a file size limit: the first bytes go in, the rest do
    // not. The old file keeps its bytes, and no temporary file is left.
    const QString file = work() + u"/movie.png"_s;
    const QByteArray old = "\x89PNG\r\n\x1a\nthe old picture";
    QVERIFY(writeFile(file, old));
    // 100000 bytes is far more than the limit of 4096 set below, so the write starts well and
    // fails on the way.
    const QByteArray bigger(100000, 'n');
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Lowering the soft limit alone lets the process raise it again, which the second write at the
    // end needs.
    small.rlim_cur = 4096;
    // Ignoring the signal first turns the crossing of the limit into an ordinary write error.
    // Otherwise it would end the test program.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the handler are back, since a failed
    // check returns at once and would leave both in force.
    const auto error = vask::writeOutputFile(work(), u"movie.png"_s, bigger);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    QVERIFY2(error, "a write cut short was taken for success");
    QCOMPARE(error->message(), u"cannot write movie.png: File too large"_s);
    // The old bytes can survive only if the new ones were not written over them, so the file must
    // not be emptied or opened for writing in place.
    QCOMPARE(readAll(file), old);
    QCOMPARE(leftovers(), QStringList());
    // With room again the same write goes through whole.
    QVERIFY(!vask::writeOutputFile(work(), u"movie.png"_s, bigger));
    // This shows that the failure came from the limit and that the earlier attempt left nothing
    // that blocks a new one.
    QCOMPARE(readAll(file), bigger);
    QCOMPARE(leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
