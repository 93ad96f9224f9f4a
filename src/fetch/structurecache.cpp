/*
 * Keeps downloads as files named after their code and brings new ones in through a temporary file.
 * begin opens the folder and a temporary file and hands both descriptors to a CacheEntryWrite; the
 * caller writes to it, and commit flushes, checks and renames it, then trims the folder. The entry
 * owns the descriptors and the temporary name, and its discard undoes whatever is still pending,
 * so a failed commit and an abandoned download clean up the same way. The cache object holds just
 * the path and the bound; its state is the folder itself.
 */
#include "structurecache.h"

#include "archiveaddress.h"
#include "mmcifcheck.h"
#include "writeall.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

QString fileNameOf(const QString& code)
{
    return code + u".cif.gz"_s;
}

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
}

} // namespace

StructureCache::StructureCache(QString folder, qint64 maxBytes)
    : m_folder(std::move(folder))
    , m_maxBytes(maxBytes)
{}

QString StructureCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/pdb"_s;
}

std::optional<QString> StructureCache::find(const QString& code) const
{
    struct stat folder
    {
    };
    // lstat describes a link itself, not its target, so a linked folder counts as holding nothing.
    if (::lstat(encoded(m_folder).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return std::nullopt;
    const QString path = m_folder + u'/' + fileNameOf(code);
    struct stat file
    {
    };
    // An empty file counts as missing, so the code is downloaded again.
    if (::lstat(encoded(path).constData(), &file) != 0 || !S_ISREG(file.st_mode) ||
        file.st_size == 0)
        return std::nullopt;
    return path;
}

std::variant<std::unique_ptr<CacheEntryWrite>, QString>
StructureCache::begin(const QString& code) const
{
    if (!QDir().mkpath(m_folder))
        return u"the cache folder %1 could not be made"_s.arg(m_folder);
    // Later steps name files relative to this descriptor, so they stay in the folder opened here
    // even if its path comes to point elsewhere.
    const int folderFd =
        ::open(encoded(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        // Saved at once, because building the message can change errno.
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return u"the cache folder %1 is a symbolic link, which vask does not write through"_s
                .arg(m_folder);
        return u"the cache folder %1 cannot be opened (%2)"_s.arg(m_folder, qt_error_string(error));
    }
    // Another try helps only when the random name is taken; any other error ends the loop at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The leading dot and the .part ending keep the file out of the *.cif.gz list that trim
        // counts and drops from.
        const QString temp = u".%1.%2.part"_s.arg(
            code, QString::number(QRandomGenerator::global()->generate64(), 16));
        // O_EXCL refuses a name that exists, so no other file is overwritten. Reading is needed
        // too, as commit checks the file through this same descriptor.
        const int fd = ::openat(folderFd, encoded(temp).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // From here the entry closes both descriptors.
        if (fd >= 0)
            return std::make_unique<CacheEntryWrite>(folderFd, fd, temp, code);
        if (errno != EEXIST) {
            const int error = errno;
            ::close(folderFd);
            return u"no file can be made in the cache folder %1 (%2)"_s.arg(m_folder,
                                                                            qt_error_string(error));
        }
    }
    ::close(folderFd);
    return u"no file can be made in the cache folder %1"_s.arg(m_folder);
}

std::variant<KeptFile, QString> StructureCache::commit(CacheEntryWrite& entry) const
{
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (::fsync(entry.m_fd) != 0) {
        const QString reason = qt_error_string(errno);
        entry.discard();
        return u"it could not be written to the cache folder %1 (%2)"_s.arg(m_folder, reason);
    }
    if (const auto problem = checkCompressedMmcif(entry.m_fd, maxFileBytes)) {
        entry.discard();
        return u"what arrived is not a compressed mmCIF file: %1"_s.arg(*problem);
    }
    ::close(entry.m_fd);
    // Tells discard that the descriptor is closed already; closing the number again could hit a
    // file opened since.
    entry.m_fd = -1;
    const QString name = fileNameOf(entry.m_code);
    // The rename replaces a file already kept for this code in one step, so a reader finds either
    // the old one or the new one.
    if (::renameat(entry.m_folderFd, encoded(entry.m_tempName).constData(), entry.m_folderFd,
                   encoded(name).constData()) != 0) {
        const QString reason = qt_error_string(errno);
        entry.discard();
        return u"it could not be put in the cache folder %1 (%2)"_s.arg(m_folder, reason);
    }
    // The temporary name no longer exists, so discard must have nothing to unlink.
    entry.m_tempName.clear();
    // The rename itself reaches the disk.
    ::fsync(entry.m_folderFd);
    trim(name);
    return KeptFile{m_folder + u'/' + name, entry.m_written};
}

void StructureCache::trim(const QString& keep) const
{
    // What a download left when the program ended under it; a day old, it
    // is no download still under way.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    // QDir leaves out names with a leading dot unless Hidden is given.
    for (const QFileInfo& f : QDir(m_folder).entryInfoList(
             {u".*.part"_s}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (f.lastModified() < dayAgo)
            QFile::remove(f.filePath());
    }
    // Oldest first; links and folders are not the cache's and are left alone.
    const QFileInfoList files = QDir(m_folder).entryInfoList(
        {u"*.cif.gz"_s}, QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& f : files)
        total += f.size();
    // Age is the time of last modification, which find does not change, so use does not protect a
    // file. With a bound of 2000 MB and files of 900, 800 and 700 MB, oldest first, the total of
    // 2400 falls to 1500 after one removal and the loop stops.
    for (const QFileInfo& f : files) {
        if (total <= m_maxBytes)
            break;
        // The kept file still counts in the total, so the folder can stay over the bound if that
        // file alone exceeds it.
        if (f.fileName() == keep)
            continue;
        // A file that could not be removed still takes space, so the loop goes on to the next.
        if (QFile::remove(f.filePath()))
            total -= f.size();
    }
}

CacheEntryWrite::CacheEntryWrite(int folderFd, int fd, QString tempName, QString code)
    : m_folderFd(folderFd)
    , m_fd(fd)
    , m_tempName(std::move(tempName))
    , m_code(std::move(code))
{}

CacheEntryWrite::~CacheEntryWrite()
{
    // Must come before the folder is closed, as unlinkat needs that descriptor.
    discard();
    ::close(m_folderFd);
}

std::optional<QString> CacheEntryWrite::write(const char* data, qsizetype size)
{
    if (const int error = writeAll(m_fd, data, size))
        return qt_error_string(error);
    // Counted only after a complete write; commit reports this number as the file's size.
    m_written += size;
    return std::nullopt;
}

// Can be called repeatedly: both fields are reset, so the destructor's call after a commit or an
// earlier discard does nothing.
void CacheEntryWrite::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_tempName.isEmpty())
        ::unlinkat(m_folderFd, encoded(m_tempName).constData(), 0);
    m_tempName.clear();
}

} // namespace vask
