#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace vask {

// Writes all of data to fd, or returns the error (errno) that stopped it: a
// short count is retried, and a write that makes no progress (a full disk, a
// file size limit) is reported as ENOSPC, never taken as done. 0 when all of
// it was written.
int writeAll(int fd, const char* data, qsizetype size);

// "NAME is a symbolic link; vask writes only a regular file there", and so
// on for a folder, FIFO, device or socket: why a file the viewer writes was
// left as it stands.
QString notARegularFile(const QString& name, mode_t mode);

} // namespace vask
