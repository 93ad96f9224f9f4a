#pragma once

#include <QString>

#include <optional>

namespace vask {

// Whether the gzip file open at `fd` (read from its start, left open)
// unpacks whole to mmCIF text of at most `limit` bytes: a data_ block and
// atom sites, no binary bytes. Unpacking stops as soon as the limit is
// passed, so a small file that unpacks to gigabytes costs no memory.
// Nothing when it does; otherwise why not, in plain words.
std::optional<QString> checkCompressedMmcif(int fd, qint64 limit);

} // namespace vask
