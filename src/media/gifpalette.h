#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AVFrame;

namespace vask {

// The 256 colours of a GIF, chosen from sample pictures by libavfilter's
// palettegen, then every frame mapped onto them by paletteuse. Only the
// samples' colour counts are kept, never the samples themselves.
class GifPalette
{
public:
    // Frames come in as RGBA of width × height with timestamps in
    // 1/timeBaseDen × timeBaseNum seconds.
    GifPalette(int width, int height, int timeBaseNum, int timeBaseDen);
    ~GifPalette();
    GifPalette(const GifPalette&) = delete;
    GifPalette& operator=(const GifPalette&) = delete;

    std::optional<QString> open();
    std::optional<QString> addSample(AVFrame* rgba);
    bool hasSamples() const { return m_samples > 0; }
    // Ends the samples: the colours are chosen.
    std::optional<QString> choose();
    // Maps a frame (or, with nullptr, the end) and hands each mapped one
    // (PAL8, its palette in data[1]) to `out`.
    std::optional<QString> map(AVFrame* rgba,
                               const std::function<std::optional<QString>(AVFrame*)>& out);

private:
    struct Graphs;
    std::unique_ptr<Graphs> g;
    int m_width;
    int m_height;
    int m_timeBaseNum;
    int m_timeBaseDen;
    int m_samples = 0;
};

} // namespace vask
