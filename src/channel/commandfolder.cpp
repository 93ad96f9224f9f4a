#include "commandfolder.h"

#include "commandfile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace vask {

namespace {

// Who holds the lock, as the note names it.
QString holderOf(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return QStringLiteral("another vask");
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return QStringLiteral("another vask (process %1 on %2)").arg(pid).arg(host);
    return QStringLiteral("another vask (process %1)").arg(pid);
}

} // namespace

CommandFolder CommandFolder::claim(const QString& workFolder, const QString& scratchParent)
{
    CommandFolder claimed;
    claimed.m_folder = workFolder;
    const QString lockPath = QDir(workFolder).filePath(QString::fromLatin1(folderLockName));

    // QLockFile reads the file it finds to learn who holds it, and would
    // follow a link there (to a FIFO, say, where the read never ends). What
    // is not a plain file is no lock of a vask's: the folder is taken as a
    // window always took it.
    struct stat info;
    if (::lstat(QFile::encodeName(lockPath).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return claimed;

    auto lock = std::make_unique<QLockFile>(lockPath);
    // A window holds the lock for hours: only a holder that has ended makes
    // it stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        claimed.m_lock = std::move(lock);
        return claimed;
    }
    // A folder that takes no lock (read-only, say) is taken as before; its
    // command file cannot be written either, and that is reported as ever.
    if (lock->error() != QLockFile::LockFailedError)
        return claimed;

    const QString commandFile = QDir(workFolder).filePath(QString::fromLatin1(commandFileName));
    const QString holder = holderOf(*lock);
    auto scratch = std::make_unique<QTemporaryDir>(
        QDir(scratchParent).filePath(QStringLiteral("vask-XXXXXX")));
    if (!scratch->isValid()) {
        claimed.m_note =
            QStringLiteral("%1 runs the lines written to %2, and this window could not make a "
                           "folder of its own in %3 (%4): both windows run those lines, and each "
                           "writes its replies over the other's")
                .arg(holder, commandFile, scratchParent, scratch->errorString());
        return claimed;
    }
    claimed.m_takesWorkFolder = false;
    claimed.m_folder = scratch->path();
    claimed.m_scratch = std::move(scratch);
    claimed.m_note = QStringLiteral("%1 runs the lines written to %2, so this window does not: "
                                    "its own commands go through %3")
                         .arg(holder, commandFile, claimed.commandFilePath());
    return claimed;
}

CommandFolder::CommandFolder(CommandFolder&&) noexcept = default;
CommandFolder& CommandFolder::operator=(CommandFolder&&) noexcept = default;
CommandFolder::~CommandFolder() = default;

QString CommandFolder::commandFilePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(commandFileName));
}

} // namespace vask
