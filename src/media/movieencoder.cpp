/*
 * Picks a movie format from a file name and forwards encoder calls to a backend made by a shared
 * library loaded at run time. The first MovieEncoder constructed triggers the lookup, whose
 * outcome is kept for the rest of the process. When the lookup fails the object is still
 * constructed: calls that can fail answer with the stored reason, and the frame count and sizes
 * read 0.
 */
#include "movieencoder.h"
#include "movieencoderbackend.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

using Factory = MovieEncoderBackend* (*)();

// The module's maker of encoders, or why there is none. Looked for once, by
// the first encoder made, and never let go: its encoders are its code.
struct Module
{
    Factory make = nullptr;
    QString missing;
};

const Module& module()
{
    // A failed lookup is kept too, so it is not tried again before the program restarts.
    static const Module found = [] {
        // applicationDirPath() needs an application object; without one, the link to the running
        // binary gives the folder.
        const QString folder = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(u"/proc/self/exe"_s).canonicalPath();
        const QString path = folder + u"/modules/vaskmovie.so"_s;
        QLibrary library(path);
        Module m;
        // resolve() loads the library itself and gives null when either the loading or the symbol
        // fails. QLibrary's destructor does not unload, so the pointer outlives `library`.
        m.make = reinterpret_cast<Factory>(library.resolve("vaskNewMovieEncoder"));
        if (!m.make)
            m.missing = QFileInfo::exists(path)
                            ? u"the program's movie encoder %1 cannot be loaded (are FFmpeg's "
                              "libraries installed?)"_s.arg(path)
                            : u"the program's movie encoder %1 is missing"_s.arg(path);
        return m;
    }();
    return found;
}

} // namespace

std::optional<MovieFormat> movieFormatFor(const QString& name)
{
    // Only the ending counts: "Clip.MP4" gives Mp4, "a.gif.png" gives Apng.
    const QString lower = name.toLower();
    if (lower.endsWith(u".mp4"_s))
        return MovieFormat::Mp4;
    if (lower.endsWith(u".webm"_s))
        return MovieFormat::WebM;
    if (lower.endsWith(u".gif"_s))
        return MovieFormat::Gif;
    if (lower.endsWith(u".png"_s))
        return MovieFormat::Apng;
    return std::nullopt;
}

MovieEncoder::MovieEncoder()
{
    const Module& m = module();
    if (m.make)
        d.reset(m.make());
    else
        m_unavailable = m.missing;
}

MovieEncoder::~MovieEncoder() = default;

int MovieEncoder::frames() const
{
    return d ? d->frames() : 0;
}
int MovieEncoder::width() const
{
    return d ? d->width() : 0;
}
int MovieEncoder::height() const
{
    return d ? d->height() : 0;
}

std::optional<QString> MovieEncoder::open(int fd, MovieFormat format, int width, int height,
                                          double fps, const char* encoder)
{
    return d ? d->open(fd, format, width, height, fps, encoder) : m_unavailable;
}

std::optional<QString> MovieEncoder::addSample(const uchar* rgba, qsizetype stride)
{
    return d ? d->addSample(rgba, stride) : m_unavailable;
}

std::optional<QString> MovieEncoder::addFrame(const uchar* rgba, qsizetype stride)
{
    return d ? d->addFrame(rgba, stride) : m_unavailable;
}

std::optional<QString> MovieEncoder::finish()
{
    return d ? d->finish() : m_unavailable;
}

} // namespace vask
