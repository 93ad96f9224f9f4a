#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace vask {

// A picture to write as PNG: RGBA bytes, not premultiplied, rows top first
// (or RGB, three bytes a pixel, for a picture written without opacity).
struct RgbaPicture
{
    const uchar* rgba = nullptr;
    int width = 0;
    int height = 0;
    qsizetype stride = 0; // bytes from one row to the next
    int channels = 4;     // bytes a pixel: 4 (RGBA) or 3 (RGB)
};

struct PngOptions
{
    // Written as the pHYs chunk (dots an inch, kept in dots a metre).
    std::optional<int> dpi;
    // RGBA; without, RGB (the pixels' opacity is left out).
    bool alpha = false;
    // libdeflate's level, 1 (quickest) to 12 (smallest); 0: kPngLevel.
    int level = 0;
};

// The level pictures are written at. On the README's pocket picture at 2000
// × 1500 (a molecule over a flat background) level 6 took 60 ms for 524 KB,
// level 1 46 ms for 591 KB, level 9 160 ms for 521 KB; the browser's encoder
// took about 300 ms for 636 KB (docs/performance.md, pictures).
constexpr int kPngLevel = 6;

// The PNG file of the picture, 8 bits a channel, marked as sRGB (as the
// viewer draws). Each row filtered by its predecessor ("up"), which on flat
// backgrounds and smooth shading costs least for about the size of choosing
// per row. Empty on a picture with no pixels or larger than 32768 pixels
// either way.
QByteArray encodePng(const RgbaPicture& picture, const PngOptions& options = {});

} // namespace vask
