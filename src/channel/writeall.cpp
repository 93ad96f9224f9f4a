#include "writeall.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vask {

int writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= written;
    }
    return 0;
}

// Anything but a regular file is left alone: truncating through a symbolic
// link would empty a file somewhere else, and opening a FIFO or a device for
// writing blocks or writes to hardware.
QString notARegularFile(const QString& name, mode_t mode)
{
    QString what;
    if (S_ISLNK(mode))
        what = QStringLiteral("a symbolic link");
    else if (S_ISDIR(mode))
        what = QStringLiteral("a folder");
    else if (S_ISFIFO(mode))
        what = QStringLiteral("a FIFO (named pipe)");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        what = QStringLiteral("a device");
    else if (S_ISSOCK(mode))
        what = QStringLiteral("a socket");
    else
        what = QStringLiteral("not a regular file");
    return QStringLiteral("%1 is %2; vask writes only a regular file there").arg(name, what);
}

} // namespace vask
