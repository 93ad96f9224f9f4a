#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vask::trajectory {

// The file a reader reads, by byte ranges, and how it is named in errors.
class TrajectoryFile
{
public:
    // The reason, naming the file, if it cannot be read at all. Opened
    // without waiting, and judged as opened: a FIFO or a device put where
    // the file was holds up no one (a FIFO without a writer would block the
    // open itself).
    std::optional<QString> open(const QString& path)
    {
        m_name = QFileInfo(path).fileName();
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return QStringLiteral("cannot read %1: %2")
                .arg(m_name, errno == ENOENT || errno == ENOTDIR
                                 ? QStringLiteral("there is no such file")
                                 : QStringLiteral("it cannot be opened for reading"));
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            const bool folder = S_ISDIR(info.st_mode);
            ::close(fd);
            return QStringLiteral("cannot read %1: %2")
                .arg(m_name, folder ? QStringLiteral("it is a folder")
                                    : QStringLiteral("it is not a regular file"));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Frames are read whole, each in one go: a buffer of Qt's own would
        // only copy them once more.
        if (!m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return QStringLiteral("cannot read %1: it cannot be opened for reading").arg(m_name);
        }
        m_size = m_file.size();
        return std::nullopt;
    }

    const QString& name() const { return m_name; }
    qint64 size() const { return m_size; }

    // Exactly `count` bytes from `offset`, or false.
    bool readAt(qint64 offset, qint64 count, unsigned char* into)
    {
        if (offset < 0 || count < 0 || offset + count > m_size)
            return false;
        // pread: one call a frame, and no file position to keep for it.
        while (count > 0) {
            const ssize_t got = ::pread(m_file.handle(), into, std::size_t(count), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            into += got;
            offset += got;
            count -= got;
        }
        return true;
    }
    bool readAt(qint64 offset, qint64 count, std::vector<unsigned char>& into)
    {
        into.resize(std::size_t(count));
        return readAt(offset, count, into.data());
    }

    // The error for a file whose bytes stopped arriving.
    QString unreadable(qint64 index) const
    {
        return QStringLiteral("frame %1 of %2 could not be read from the disk")
            .arg(index + 1)
            .arg(m_name);
    }

private:
    QFile m_file;
    QString m_name;
    qint64 m_size = 0;
};

} // namespace vask::trajectory
