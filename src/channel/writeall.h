#pragma once

#include <QtGlobal>

namespace vask {

// Writes all of data to fd, or returns the error (errno) that stopped it: a
// short count is retried, and a write that makes no progress (a full disk, a
// file size limit) is reported as ENOSPC, never taken as done. 0 when all of
// it was written.
int writeAll(int fd, const char* data, qsizetype size);

} // namespace vask
