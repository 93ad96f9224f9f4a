/*
 * Reads a gzip file block by block, unpacks it into a fixed buffer and judges the text as it goes
 * by, so memory use does not grow with the file. Each unpacked piece is counted against the limit,
 * searched for zero bytes and then handed to MmcifMarks, which remembers what it has found between
 * pieces. The first problem ends the reading; whether the file was empty, cut short or without the
 * marks can be told only after the loop.
 */
#include "mmcifcheck.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cerrno>
#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// Looks for the two marks of an mmCIF file at the start of a line, across
// the pieces the text is unpacked in.
class MmcifMarks
{
public:
    void see(QByteArrayView piece)
    {
        // The end of the previous piece goes in front, so a mark split
        // between two pieces is still found.
        m_window = m_tail + QByteArray(piece.data(), piece.size());
        // Once found, a mark stays found; the two may come in either order and in different
        // pieces.
        m_data = m_data || hasAtLineStart("data_");
        m_atoms = m_atoms || hasAtLineStart("_atom_site.");
        // The longest text searched for, a newline and "_atom_site.", is 12 bytes, so at most 11
        // of them can lie in an earlier piece; 16 covers that.
        m_tail = m_window.right(16);
        m_seenStart = true;
    }
    bool found() const { return m_data && m_atoms; }

private:
    bool hasAtLineStart(const char* mark) const
    {
        const QByteArray line = QByteArray("\n") + mark;
        // A mark at the very start of the text has no newline before it. Later windows begin in
        // the middle of the text, so there a match at the front proves nothing.
        return m_window.contains(line) || (!m_seenStart && m_window.startsWith(mark));
    }

    QByteArray m_window;
    QByteArray m_tail;
    bool m_seenStart = false;
    bool m_data = false;
    bool m_atoms = false;
};

} // namespace

std::optional<QString> checkCompressedMmcif(int fd, qint64 limit)
{
    z_stream z{};
    // 15 + 16: gzip's header and trailer around the deflate data, nothing else.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return u"it could not be unpacked (out of memory)"_s;
    QByteArray in(1 << 16, Qt::Uninitialized);
    QByteArray out(1 << 16, Qt::Uninitialized);
    MmcifMarks marks;
    qint64 unpacked = 0;
    off_t offset = 0;
    bool ended = false;
    bool first = true;
    std::optional<QString> problem;
    while (!problem) {
        // pread takes its own offset, so it does not matter that the descriptor stands at the end
        // after the download was written through it, and its position is not moved.
        const ssize_t got = ::pread(fd, in.data(), size_t(in.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = u"it could not be read back (%1)"_s.arg(qt_error_string(errno));
            break;
        }
        if (got == 0)
            break;
        // These are the two bytes that begin gzip data. Testing them first gives an error page or
        // plain text a clearer message than "damaged".
        if (first && (got < 2 || uchar(in[0]) != 0x1f || uchar(in[1]) != 0x8b)) {
            problem = u"it is not gzip data"_s;
            break;
        }
        first = false;
        offset += got;
        if (ended) {
            // The page's unpacking refuses anything after the end as well.
            problem = u"it has data after the end of its compressed text"_s;
            break;
        }
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(got);
        // One block of input can unpack to many times its size, so inflate is called until the
        // block is used up, with the output buffer reused on each turn.
        while (z.avail_in > 0 && !problem && !ended) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const int result = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR means that no progress was possible with the buffers given, which is not
            // damage.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                problem = u"it is damaged: its compressed data does not unpack"_s;
                break;
            }
            const qsizetype made = out.size() - qsizetype(z.avail_out);
            unpacked += made;
            // Tested after each piece, so at most one buffer of 65536 bytes is unpacked past the
            // limit.
            if (unpacked > limit) {
                problem = u"it unpacks to more than %1 MB of text, the most the viewer reads"_s.arg(
                    limit / 1000000);
                break;
            }
            const QByteArrayView piece(out.constData(), made);
            if (piece.contains('\0')) {
                problem = u"it unpacks to binary data, not text"_s;
                break;
            }
            marks.see(piece);
            if (result == Z_STREAM_END) {
                ended = true;
                // Bytes left in this block are caught here, those in a later block by the test
                // after the next read. A second gzip member joined to the first counts as such
                // data too.
                if (z.avail_in > 0)
                    problem = u"it has data after the end of its compressed text"_s;
            }
        }
    }
    // The loop is left by break, never by return, so zlib's memory is released on each path.
    inflateEnd(&z);
    if (problem)
        return problem;
    // Still true only if the first read gave no bytes at all.
    if (first)
        return u"it is empty"_s;
    if (!ended)
        return u"it is cut short: its compressed data ends early"_s;
    if (!marks.found())
        return u"it is not mmCIF text (no data_ block with atom sites)"_s;
    return std::nullopt;
}

} // namespace vask
