/*
 * Declares the encoder that MovieEncoder reaches through the virtual calls of MovieEncoderBackend,
 * with its state behind a private pointer so that no FFmpeg type shows here.
 */
#pragma once

#include "movieencoderbackend.h"

#include <memory>

namespace vask {

// MovieEncoder's work, done with FFmpeg's libraries; built into the module
// vaskmovie.so only.
class FfmpegEncoder final : public MovieEncoderBackend
{
public:
    FfmpegEncoder();
    // Needs its definition where Private is complete, since unique_ptr cannot delete an incomplete
    // type.
    ~FfmpegEncoder() override;
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    std::optional<QString> open(int fd, MovieFormat format, int width, int height, double fps,
                                const char* encoder) override;
    std::optional<QString> addSample(const uchar* rgba, qsizetype stride) override;
    std::optional<QString> addFrame(const uchar* rgba, qsizetype stride) override;
    std::optional<QString> finish() override;
    int frames() const override;
    int width() const override;
    int height() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vask
