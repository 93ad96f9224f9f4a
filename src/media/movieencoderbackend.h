#pragma once

#include "movieencoder.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vask {

// What MovieEncoder asks of the encoder in the module modules/vaskmovie.so, which
// makes one with its C function vaskNewMovieEncoder() (see movieencoder.h
// for why it is a module). The calls are MovieEncoder's own.
class MovieEncoderBackend
{
public:
    virtual ~MovieEncoderBackend() = default;
    virtual std::optional<QString> open(int fd, MovieFormat format, int width, int height,
                                        double fps, const char* encoder) = 0;
    virtual std::optional<QString> addSample(const uchar* rgba, qsizetype stride) = 0;
    virtual std::optional<QString> addFrame(const uchar* rgba, qsizetype stride) = 0;
    virtual std::optional<QString> finish() = 0;
    virtual int frames() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

} // namespace vask
