#pragma once

#include "movieencoder.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vask {

class PendingOutputFile;

// A movie file being made from pictures (PNG or JPEG bytes, or raw RGBA) as they come:
// written under the rules of every file the viewer writes (inside the
// working folder, no link followed, whole or not at all), encoded on a
// thread of its own while the next pictures are drawn. At most two pictures
// are held at any time (one encoded, one waiting); a caller that does not
// want to wait for room asks hasRoom() first and is called back (whenRoom)
// as room comes.
// Errors are whole messages naming the file.
class MovieFile
{
public:
    static std::variant<std::unique_ptr<MovieFile>, QString>
    open(const QString& workFolder, const QString& name, int width, int height, double fps);
    // Unfinished, the file is dropped: nothing is left of it.
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    const QString& name() const { return m_name; }
    MovieFormat format() const { return m_format; }
    // Whether the movie takes sample pictures before its frames (a GIF's colours).
    bool takesSamples() const { return m_format == MovieFormat::Gif; }

    // An error of this picture's or an earlier one's; after one, every call
    // gives it again.
    std::optional<QString> add(QByteArray picture, bool sample);
    // The same for a frame's own pixels: RGBA, top row first, of the
    // movie's size (no picture to decode on the way).
    std::optional<QString> addPixels(QByteArray rgba, bool sample);
    struct Written
    {
        qint64 bytes;
        int frames;
    };
    // Whether add or addPixels would take a picture now without waiting.
    bool hasRoom() const;
    // call runs on the encoder's thread each time a picture is done with
    // (and once as the encoder stops): room may have come.
    void whenRoom(std::function<void()> call);
    // Encodes what waits, ends the file and puts it in place.
    std::variant<Written, QString> finish();

private:
    struct Worker;
    MovieFile() = default;
    QString message(const QString& reason) const;

    QString m_name;
    MovieFormat m_format = MovieFormat::Mp4;
    std::unique_ptr<PendingOutputFile> m_file;
    std::unique_ptr<Worker> m_worker;
};

} // namespace vask
