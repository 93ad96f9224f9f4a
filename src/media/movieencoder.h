#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace vask {

enum class MovieFormat { Mp4, WebM, Gif, Apng };

// The movie a file name asks for by its extension (.mp4, .webm, .gif, .png),
// in any case; none for other names.
std::optional<MovieFormat> movieFormatFor(const QString& name);

// Whether the format holds only even widths and heights (its colour is
// stored at half the size each way).
inline bool needsEvenSize(MovieFormat format)
{
    return format == MovieFormat::Mp4 || format == MovieFormat::WebM;
}

class MovieEncoderBackend;

// Encodes pictures, handed one at a time as RGBA bytes, into a movie file
// with FFmpeg's libraries, streaming: nothing but the encoder's own few
// frames of look-ahead is held. Knows nothing of where the pictures come
// from nor of file names: it writes into an open file. Errors are reasons
// in plain words, without the file's name.
//
// FFmpeg's libraries, and the hundred-odd they pull in (codecs, filters,
// speech synthesis), live in the module modules/vaskmovie.so beside the program,
// loaded by the first encoder made: linked into the program they were mapped
// and relocated at every start, some 30 MB of the window's memory (7 MB of it
// relocated, private to each process) for a feature most sessions never use.
class MovieEncoder
{
public:
    MovieEncoder();
    ~MovieEncoder();
    MovieEncoder(const MovieEncoder&) = delete;
    MovieEncoder& operator=(const MovieEncoder&) = delete;

    // fd: an empty, seekable file open for reading and writing (a muxer may
    // read back what it wrote); it stays open and is not closed here.
    // encoder: FFmpeg's name of the encoder to use instead of the format's
    // own (to try one a system lacks).
    std::optional<QString> open(int fd, MovieFormat format, int width, int height, double fps,
                                const char* encoder = nullptr);
    // For a GIF, a picture of the movie its 256 colours are chosen from;
    // every sample comes before the first frame. Other formats ignore it.
    // A GIF given no sample takes its colours from its first frame.
    std::optional<QString> addSample(const uchar* rgba, qsizetype stride);
    std::optional<QString> addFrame(const uchar* rgba, qsizetype stride);
    // Encodes what is held back and ends the file. The file is complete
    // once this answers no error.
    std::optional<QString> finish();

    int frames() const;
    int width() const;
    int height() const;

private:
    std::unique_ptr<MovieEncoderBackend> d;
    std::optional<QString> m_unavailable;
};

} // namespace vask
