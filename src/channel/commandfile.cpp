#include "commandfile.h"
#include "writeall.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vask {

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

} // namespace

QString CommandFileError::message() const
{
    return QStringLiteral("Cannot write the command file %1: %2").arg(path, reason);
}

std::optional<CommandFileError> writeCommandFile(const QString& fileName, const QString& line)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(line) + "\r\n";

    const QString name = QFileInfo(fileName).fileName();
    const QByteArray native = QFile::encodeName(fileName);
    const auto failure = [&fileName](QString reason) {
        return CommandFileError{QFileInfo(fileName).absoluteFilePath(), std::move(reason)};
    };

    // lstat first only for the wording; the checks that make it safe are
    // O_NOFOLLOW and the fstat of what was actually opened.
    struct stat info;
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return failure(notARegularFile(name, info.st_mode));
    } else if (errno != ENOENT) {
        return failure(systemReason(errno));
    }

    // No O_TRUNC: nothing is emptied before it is known to be a regular file.
    // O_NONBLOCK keeps a FIFO swapped in after the lstat from blocking here.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return failure(notARegularFile(name, S_IFLNK));
        if (error == ENXIO) // a FIFO with no reader
            return failure(notARegularFile(name, S_IFIFO));
        return failure(systemReason(error));
    }
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure(notARegularFile(name, info.st_mode));
    }
    if (!error && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (!error)
        error = writeAll(fd, bytes.constData(), bytes.size());
    // Some file systems only report a failed write when the file is closed.
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (error)
        return failure(systemReason(error));
    return std::nullopt;
}

} // namespace vask
