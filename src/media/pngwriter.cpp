/*
 * Turns a picture in memory into the bytes of a PNG file. encodePng checks the picture first and
 * returns an empty array if it cannot be written. It then has filtered() lay out every row as
 * differences, squeezes the result into one zlib stream, and appends the chunks in order through
 * putChunk, which frames each with its length and checksum.
 */
#include "pngwriter.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vask {

namespace {

constexpr int kLargest = 32768;

void putUint32(QByteArray& out, quint32 v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk may
// pass null.
void putChunk(QByteArray& out, const char type[4], const uchar* data, qsizetype size)
{
    putUint32(out, quint32(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    if (size > 0)
        out.append(reinterpret_cast<const char*>(data), size);
    // Taken from the offset after the appends, since growing the array may move its bytes.
    const auto* typed = reinterpret_cast<const uchar*>(out.constData() + start);
    putUint32(out, quint32(libdeflate_crc32(0, typed, size_t(size) + 4)));
}

// The rows as PNG's filter "up" gives them: each a filter byte, then its
// bytes less the ones above.
std::vector<uchar> filtered(const RgbaPicture& p, int channels)
{
    const size_t rowBytes = size_t(p.width) * channels;
    std::vector<uchar> out((rowBytes + 1) * size_t(p.height));
    std::vector<uchar> previous(rowBytes, 0), current(rowBytes);
    for (int y = 0; y < p.height; ++y) {
        const uchar* src = p.rgba + y * p.stride;
        if (channels == p.channels) {
            std::memcpy(current.data(), src, rowBytes);
        } else {
            // Reached for an RGBA picture written as RGB: three bytes of every four are kept.
            // encodePng refuses the opposite case.
            for (int x = 0; x < p.width; ++x)
                std::memcpy(&current[size_t(x) * 3], src + x * 4, 3);
        }
        uchar* to = &out[(rowBytes + 1) * size_t(y)];
        to[0] = 2; // up
        // Differences wrap modulo 256: 5 below 250 is stored as 11, and a decoder gets 250 + 11 =
        // 261, again 5. The first row is less a row of zeros, so it stays as it is.
        for (size_t i = 0; i < rowBytes; ++i)
            to[1 + i] = uchar(current[i] - previous[i]);
        previous.swap(current);
    }
    return out;
}

struct CompressorDeleter
{
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

QByteArray encodePng(const RgbaPicture& picture, const PngOptions& options)
{
    // The stride may exceed a row's bytes (padding) but not fall short, or rows would overlap.
    if (!picture.rgba || picture.width < 1 || picture.height < 1 || picture.width > kLargest ||
        picture.height > kLargest || (picture.channels != 3 && picture.channels != 4) ||
        picture.stride < qsizetype(picture.width) * picture.channels ||
        (options.alpha && picture.channels != 4))
        return {};
    const int channels = options.alpha ? 4 : 3;
    const std::vector<uchar> rows = filtered(picture, channels);
    const int level = options.level > 0 ? options.level : kPngLevel;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    // libdeflate gives null for a level above 12, so such a level ends in an empty result.
    if (!compressor)
        return {};
    std::vector<uchar> squeezed(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    const size_t size = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(),
                                                 squeezed.data(), squeezed.size());
    // PNG limits a chunk's length to 2^31 - 1, and the whole stream goes into one IDAT.
    if (size == 0 || size > 0x7fffffff)
        return {};

    QByteArray out;
    // Everything besides the stream takes at most 91 bytes, so the array need not grow.
    out.reserve(qsizetype(size) + 128);
    out.append("\x89PNG\r\n\x1a\n", 8);
    uchar header[13];
    const quint32 w = quint32(picture.width), h = quint32(picture.height);
    const uchar sizes[8] = {uchar(w >> 24), uchar(w >> 16), uchar(w >> 8), uchar(w),
                            uchar(h >> 24), uchar(h >> 16), uchar(h >> 8), uchar(h)};
    std::memcpy(header, sizes, 8);
    header[8] = 8;                            // bits a channel
    header[9] = channels == 4 ? 6 : 2;        // RGBA or RGB
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, not interlaced
    putChunk(out, "IHDR", header, 13);
    const uchar perceptual = 0;
    putChunk(out, "sRGB", &perceptual, 1);
    if (options.dpi) {
        // Rounded to the nearest: 300 dots an inch become 11811 a metre. The same value serves
        // both axes, and the closing 1 names the metre as unit.
        const auto perMetre = quint32(double(*options.dpi) / 0.0254 + 0.5);
        const uchar phys[9] = {uchar(perMetre >> 24), uchar(perMetre >> 16), uchar(perMetre >> 8),
                               uchar(perMetre),       uchar(perMetre >> 24), uchar(perMetre >> 16),
                               uchar(perMetre >> 8),  uchar(perMetre),       1};
        putChunk(out, "pHYs", phys, 9);
    }
    // The stream's own size, not that of the buffer, which was made for the worst case.
    putChunk(out, "IDAT", squeezed.data(), qsizetype(size));
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace vask
