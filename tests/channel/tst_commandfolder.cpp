/*
 * Checks which of several claimants gets a working folder, where the others write their command
 * files, and when the folder becomes free again. Most tests make their claims within this process,
 * on a fresh pair of temporary folders. For a holder in another process the program starts itself
 * with --hold, and main() then claims the folder instead of running the tests. The two processes
 * talk over pipes: one line on the child's output tells the result of its claim, and the end of
 * its input tells it to finish.
 */
#include "commandfile.h"
#include "commandfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A window of another process, as far as the folder goes: this program
// started with --hold FOLDER claims the folder and keeps what it got until
// its input closes.
class Holder
{
public:
    // True only once the child has reported that it holds the folder, so a claim made after this
    // call cannot get there before the child's.
    bool start(const QString& folder)
    {
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({u"--hold"_s, folder});
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return false;
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 30000))
            return false;
        return m_process.readLine().trimmed() == "took";
    }
    qint64 pid() const { return m_process.processId(); }
    // The child gets no chance to run destructors, so whatever its claim put on disk stays. The
    // wait makes sure the process is gone before the caller goes on.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    ~Holder()
    {
        // End of input ends the child's read loop, and it gives its claim up by a normal return.
        // After an earlier kill() the wait returns false at once and kill() runs again, with no
        // process left to act on.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            kill();
    }

private:
    QProcess m_process;
};

} // namespace

class TestCommandFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstTakesTheFolderSecondGoesElsewhere();
    void folderIsFreeAgainOnceTheFirstEnds();
    void otherProcessHoldsUntilItEnds_data();
    void otherProcessHoldsUntilItEnds();
    void whatIsNoLockLeavesTheFolderAsBefore();
    void noPrivateFolderSaysBothRunTheLines();

private:
    QString lockPath() const { return m_work.filePath(QString::fromLatin1(vask::folderLockName)); }

    // Optional so that init() can replace them: emplace() removes the previous test's folder and
    // makes a new one.
    std::optional<QTemporaryDir> m_workDir;
    std::optional<QTemporaryDir> m_scratchDir;
    QDir m_work;
    QString m_scratch;
};

// Qt Test calls this before each test function and each data row, so no lock or command file
// carries over.
void TestCommandFolder::init()
{
    m_workDir.emplace();
    m_scratchDir.emplace();
    QVERIFY(m_workDir->isValid() && m_scratchDir->isValid());
    m_work = QDir(m_workDir->path());
    m_scratch = m_scratchDir->path();
}

void TestCommandFolder::firstTakesTheFolderSecondGoesElsewhere()
{
    const auto first = vask::CommandFolder::claim(m_work.path(), m_scratch);
    QVERIFY(first.takesWorkFolder());
    QCOMPARE(first.folder(), m_work.path());
    QCOMPARE(first.commandFilePath(), m_work.filePath(u"vaskcmd.js"_s));
    QVERIFY(first.note().isEmpty());
    QVERIFY(QFileInfo(lockPath()).isFile());

    // Both claims come from one process, so the process id alone cannot tell the holder from the
    // newcomer; the note below names this very process.
    const auto second = vask::CommandFolder::claim(m_work.path(), m_scratch);
    QVERIFY(!second.takesWorkFolder());
    // A folder of its own, made for it, where its command file can be written.
    QCOMPARE(QFileInfo(second.folder()).absolutePath(), m_scratch);
    QVERIFY(QFileInfo(second.folder()).isDir());
    QCOMPARE(QFileInfo(second.commandFilePath()).absolutePath(), second.folder());
    QVERIFY(!vask::writeCommandFile(second.commandFilePath(), u"docmd(\"\",0.5)"_s));
    QVERIFY(!QFileInfo::exists(m_work.filePath(u"vaskcmd.js"_s)));
    // The note says who holds the folder, which file it leaves alone and
    // where this window's own lines go.
    const QString note = second.note();
    QVERIFY2(note.contains(u"process %1"_s.arg(QCoreApplication::applicationPid())),
             qPrintable(note));
    QVERIFY2(note.contains(m_work.filePath(u"vaskcmd.js"_s)), qPrintable(note));
    QVERIFY2(note.contains(second.commandFilePath()), qPrintable(note));
    // The holder keeps it.
    QVERIFY(first.takesWorkFolder());
    QVERIFY(QFileInfo(lockPath()).isFile());
}

void TestCommandFolder::folderIsFreeAgainOnceTheFirstEnds()
{
    // Outlives the block, so the path can still be checked after both claims are destroyed.
    QString privateFolder;
    {
        const auto first = vask::CommandFolder::claim(m_work.path(), m_scratch);
        const auto second = vask::CommandFolder::claim(m_work.path(), m_scratch);
        QVERIFY(first.takesWorkFolder());
        QVERIFY(!second.takesWorkFolder());
        privateFolder = second.folder();
    }
    QVERIFY(!QFileInfo::exists(lockPath()));
    QVERIFY(!QFileInfo::exists(privateFolder));
    const auto next = vask::CommandFolder::claim(m_work.path(), m_scratch);
    QVERIFY(next.takesWorkFolder());
    QCOMPARE(next.folder(), m_work.path());
}

void TestCommandFolder::otherProcessHoldsUntilItEnds_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("while it runs") << false;
    // As a crash leaves it: the lock file stays behind, its holder gone.
    QTest::newRow("killed") << true;
}

void TestCommandFolder::otherProcessHoldsUntilItEnds()
{
    QFETCH(bool, killed);
    Holder other;
    QVERIFY(other.start(m_work.path()));
    // Read before the kill, since QProcess gives 0 for a process that has ended.
    const qint64 pid = other.pid();
    if (killed) {
        other.kill();
        // With the lock file still there, the claim below succeeds in spite of it, not for want of
        // it.
        QVERIFY(QFileInfo(lockPath()).isFile());
    }
    const auto here = vask::CommandFolder::claim(m_work.path(), m_scratch);
    // A killed holder (true) leaves the folder to be taken; a running one (false) keeps it.
    QCOMPARE(here.takesWorkFolder(), killed);
    if (killed) {
        QCOMPARE(here.folder(), m_work.path());
        QVERIFY(here.note().isEmpty());
    } else {
        QVERIFY2(here.note().contains(u"process %1"_s.arg(pid)), qPrintable(here.note()));
    }
}

void TestCommandFolder::whatIsNoLockLeavesTheFolderAsBefore()
{
    // A link to a FIFO would hold a reader of the lock up for good.
    const QString fifo = m_work.filePath(u"fifo"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, lockPath()));
    const auto folder = vask::CommandFolder::claim(m_work.path(), m_scratch);
    QVERIFY(folder.takesWorkFolder());
    // The claim must neither replace the link nor remove it.
    QVERIFY(QFileInfo(lockPath()).isSymLink());
    QCOMPARE(QFileInfo(lockPath()).symLinkTarget(), fifo);
}

void TestCommandFolder::noPrivateFolderSaysBothRunTheLines()
{
    const auto first = vask::CommandFolder::claim(m_work.path(), m_scratch);
    // Never created, so there is no place for a private folder.
    const QString missing = QDir(m_scratch).filePath(u"gone"_s);
    const auto second = vask::CommandFolder::claim(m_work.path(), missing);
    // Working as windows always did, and saying so.
    QVERIFY(second.takesWorkFolder());
    QCOMPARE(second.folder(), m_work.path());
    QVERIFY2(second.note().contains(missing), qPrintable(second.note()));
    QVERIFY2(second.note().contains(u"both windows run those lines"_s), qPrintable(second.note()));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0) {
        // Lives until the return below, which keeps the folder claimed throughout the read loop.
        const auto folder =
            vask::CommandFolder::claim(QString::fromLocal8Bit(argv[2]), QDir::tempPath());
        std::printf("%s\n", folder.takesWorkFolder() ? "took" : "refused");
        // Output to a pipe is buffered in full; unflushed, the line would not reach
        // Holder::start() before its wait runs out.
        std::fflush(stdout);
        char byte;
        // Blocks while the parent keeps the pipe open; bytes are dropped, and 0 (end of input) or
        // -1 (an error) ends the loop.
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        return 0;
    }
    TestCommandFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandfolder.moc"
