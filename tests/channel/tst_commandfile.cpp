/*
 * Checks that the command line is written into vaskcmd.js as UTF-8 with CR LF at its end, into the
 * file that is already there. One table puts different things at that path, such as links, a FIFO,
 * a folder or a device, and expects either the whole line or a given reason with the obstacle left
 * as it was. Failures that depend on the system are brought about for real: a refused permission
 * through a child process without root's rights, and a full disk through a file size limit. Each
 * test starts from an emptied temporary folder, so none depends on what another left.
 */
#include "callline.h"
#include "commandfile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestCommandFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and before each row of its table.
    void init();
    void rewritesInPlace();
    void writesUtf8WithCrLf();
    void relativeNameLandsInWorkingDirectory();
    void whatStandsThere_data();
    void whatStandsThere();

private:
    QTemporaryDir m_dir;
};

// Returns a marker text when the file cannot be opened. The check of the dangling link counts on
// it to tell that the target was not created.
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
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Root writes through permission bits, so as root the write is made by a
// child that has given up root first. *ran is false if that was impossible.
static std::optional<vask::CommandFileError> writeWithoutPrivileges(const QString& path,
                                                                    const QString& line, bool* ran)
{
    *ran = true;
    if (::geteuid() != 0)
        return vask::writeCommandFile(path, line);
    // The child works on its own copy of memory, so the error it gets has to come back through a
    // pipe.
    int channel[2];
    if (::pipe(channel) != 0)
        return *ran = false, std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const gid_t nogroup = 65534;
        // The order matters: the groups go first and the user last, because once the user is no
        // longer root the process may not change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const auto error = vask::writeCommandFile(path, line);
        // Empty output means success. A failure is sent as path, line feed, reason, which the
        // parent splits again, so the path must not hold a line feed.
        const QByteArray out = error ? (error->path + u'\n' + error->reason).toUtf8() : "";
        const bool sent = ::write(channel[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    // The parent has closed its writing end by now. With it open, read would never meet the end of
    // the data and the loop would wait for ever.
    QByteArray out;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    // A failed fork, a child ended by a signal and a nonzero exit code all come here. They clear
    // *ran, so the caller skips the test and does not take the empty result for a successful
    // write.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return *ran = false, std::nullopt;
    if (out.isEmpty())
        return std::nullopt;
    const QStringList parts = QString::fromUtf8(out).split(u'\n');
    return vask::CommandFileError{parts.value(0), parts.value(1)};
}

void TestCommandFile::init()
{
    QVERIFY(m_dir.isValid());
    // This removes the folder itself along with its contents, so the next line has to make it
    // again under the same path.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
    // Others may pass through, for the write made without root's rights.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ExeOther));
}

void TestCommandFile::writesUtf8WithCrLf()
{
    const QString path = m_dir.filePath(u"vaskcmd.js"_s);
    QVERIFY(!vask::writeCommandFile(path, u"docmd(\"echo é ☕\",0.5)"_s));
    QCOMPARE(readAll(path), QByteArray("docmd(\"echo \xc3\xa9 \xe2\x98\x95\",0.5)\r\n"));
}

void TestCommandFile::relativeNameLandsInWorkingDirectory()
{
    const QString saved = QDir::currentPath();
    // The working folder belongs to the whole process. It is put back before the result is
    // checked, because a failed check returns at once.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const auto error = vask::writeCommandFile(QString::fromLatin1(vask::commandFileName), u"x"_s);
    QDir::setCurrent(saved);
    QVERIFY(!error);
    QCOMPARE(readAll(m_dir.filePath(u"vaskcmd.js"_s)), QByteArray("x\r\n"));
}

void TestCommandFile::whatStandsThere_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // null: the file holds the line afterwards
    // Builds the reason for things that are not regular files. The rows below it that give their
    // text directly expect the system's own error message.
    const auto refused = [](const char* what) {
        return u"vaskcmd.js is %1; vask writes only a regular file there"_s.arg(
            QLatin1String(what));
    };
    QTest::newRow("regular file") << u"file"_s << QString();
    QTest::newRow("nothing") << u"missing"_s << QString();
    QTest::newRow("symlink to a file") << u"symlink"_s << refused("a symbolic link");
    QTest::newRow("dangling symlink") << u"dangling"_s << refused("a symbolic link");
    QTest::newRow("FIFO") << u"fifo"_s << refused("a FIFO (named pipe)");
    QTest::newRow("folder") << u"folder"_s << refused("a folder");
    QTest::newRow("device") << u"device"_s << refused("a device");
    QTest::newRow("folder does not exist") << u"no folder"_s << u"No such file or directory"_s;
    QTest::newRow("unwritable folder") << u"unwritable"_s << u"Permission denied"_s;
    QTest::newRow("disk fills part-way") << u"size limit"_s << u"File too large"_s;
}

void TestCommandFile::whatStandsThere()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QString line = vask::callLine(u"load caffeine.xyz"_s, u"0.25"_s);
    QString path = m_dir.filePath(u"vaskcmd.js"_s);
    const QString target = m_dir.filePath(u"precious.txt"_s);
    const QByteArray precious = "someone else's file\n";

    if (setup == u"file") {
        // 300 bytes is longer than the new line, so a write that did not empty the file first
        // would show its tail.
        QVERIFY(writeFile(path, QByteArray(300, 'x')));
    } else if (setup == u"symlink") {
        QVERIFY(writeFile(target, precious));
        QVERIFY(QFile::link(target, path));
    } else if (setup == u"dangling") {
        // The target does not exist. An open that followed the link would create it, and the check
        // at the end looks for that.
        QVERIFY(QFile::link(target, path));
    } else if (setup == u"fifo") {
        // Nobody reads it: an open that waited for a reader would never return.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (setup == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == u"device") {
        // The same device as /dev/null, made here (which needs root).
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here (needs root)");
    } else if (setup == u"no folder") {
        path = m_dir.filePath(u"gone/vaskcmd.js"_s);
    } else if (setup == u"unwritable") {
        QVERIFY(QDir().mkdir(m_dir.filePath(u"locked"_s)));
        QVERIFY(QFile::setPermissions(m_dir.filePath(u"locked"_s),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther));
        path = m_dir.filePath(u"locked/vaskcmd.js"_s);
    }

    std::optional<vask::CommandFileError> error;
    if (setup == u"unwritable") {
        bool ran = false;
        error = writeWithoutPrivileges(path, line, &ran);
        if (!ran)
            QSKIP("running as root and cannot give up root to meet a permission check");
    } else if (setup == u"size limit") {
        // A full disk as a file size limit: the first bytes go in, the rest
        // of the line does not. The limit binds root too.
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // Ten bytes are fewer than the 33 of the line with its CR LF. Just the soft limit is
        // lowered, so the process may raise it again afterwards.
        small.rlim_cur = 10;
        // By default SIGXFSZ ends the process. While it is ignored, a write past the limit fails
        // with "File too large", which is the error wanted here.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for each file this process writes, so it and the handler are put back
        // right after the call and before a check can return early.
        error = vask::writeCommandFile(path, line);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
    } else {
        error = vask::writeCommandFile(path, line);
    }

    if (reason.isNull()) {
        QVERIFY2(!error, error ? qPrintable(error->message()) : "");
        QCOMPARE(readAll(path), line.toUtf8() + "\r\n");
    } else {
        // Without this check a wrong success would go on to read an empty optional below.
        QVERIFY2(error, "a failure was taken for success");
        QCOMPARE(error->path, QDir::cleanPath(path));
        QCOMPARE(error->reason, reason);
        QCOMPARE(error->message(), u"Cannot write the command file %1: %2"_s.arg(path, reason));
    }
    // What stood there is left as it was.
    const QFileInfo after(path);
    // isSymLink looks at the path itself, so it holds for a dangling link too.
    if (setup == u"symlink" || setup == u"dangling") {
        QVERIFY(after.isSymLink());
        QCOMPARE(readAll(target), setup == u"symlink" ? precious : QByteArray("<unreadable>"));
    } else if (setup == u"fifo") {
        struct stat info;
        // lstat does not follow links, so a link put in place of the FIFO would not pass for it.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else if (setup == u"folder") {
        QVERIFY(after.isDir());
    } else if (setup == u"device") {
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISCHR(info.st_mode));
    }
}

void TestCommandFile::rewritesInPlace()
{
    const QString path = m_dir.filePath(u"vaskcmd.js"_s);
    const QString link = m_dir.filePath(u"seen-through-a-hard-link"_s);
    QVERIFY(!vask::writeCommandFile(path, u"docmd(\"\",0.5)"_s));
    // The second name shares the same file. Reading through it shows the new line only if the
    // write went into that file.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    // A file replaced by another (a rename) would leave the link behind with
    // an old line; a file not emptied would keep the long line's tail.
    for (int i = 0; i < 200; ++i) {
        // Even rounds write a short line and odd ones a line of over 5000 characters, so each
        // short line after the first must cut off a long one.
        const QString script = i % 2 ? QString(5000, u'x') : u"spin on"_s;
        // The number makes each line different from the one before, so an old line left in place
        // cannot pass for the new one.
        const QString line = vask::callLine(script, QString::number(i) + u"e-05"_s);
        QVERIFY(!vask::writeCommandFile(path, line));
        QCOMPARE(readAll(link), line.toUtf8() + "\r\n");
    }
}

QTEST_GUILESS_MAIN(TestCommandFile)
#include "tst_commandfile.moc"
