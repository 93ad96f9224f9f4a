/*
 * Feeds a repeated piece through one zlib stream, so only the compressed output grows with the
 * repeats.
 */
#include "gzipfile.h"

#include <zlib.h>

namespace vaskbench {

QByteArray gzipped(const QByteArray& piece, int times)
{
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate data.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    // The extra last pass has no input and finishes the stream; zero repeats still give a valid,
    // empty gzip.
    for (int i = 0; i <= times; ++i) {
        const bool last = i == times;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = last ? 0 : uInt(piece.size());
        // A full buffer may mean output is still pending.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

} // namespace vaskbench
