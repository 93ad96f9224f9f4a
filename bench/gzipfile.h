// gzip files for the scenarios, made with zlib as any archive makes them.
#pragma once

#include <QByteArray>

namespace vaskbench {

// `piece` repeated `times` times, compressed as one gzip file; the text is
// never held whole, so a small file of gigabytes of text can be made.
QByteArray gzipped(const QByteArray& piece, int times = 1);

} // namespace vaskbench
