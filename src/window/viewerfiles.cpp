/*
 * Writes the texts, pictures and movies the page makes into the work folder, answering each call
 * with a map that holds ok and either results or an error text. Texts and ready bytes are written
 * within the call, while a picture becomes a PNG on a thread and its outcome follows as
 * pictureWritten. Pixels sent over the socket and the call naming them meet by job number,
 * whichever comes first. Movie frames go to the encoder in the order they were named, and one
 * movie is open at a time, known by its number.
 */
#include "viewerfiles.h"

#include "freedmemory.h"
#include "moviefile.h"
#include "outputfile.h"
#include "picturesocket.h"
#include "pngwriter.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QVariantMap failed(const QString& error)
{
    return {{u"ok"_s, false}, {u"error"_s, error}};
}

QVariantMap refused(const QString& name, const QString& reason)
{
    return failed(vask::OutputFileError{name, reason}.message());
}

std::optional<QByteArray> fromBase64(const QString& base64)
{
    // Without the abort flag Qt would skip bad characters and hand back damaged bytes. Characters
    // outside Latin-1 become question marks here, which are not base64 either, so they fail too.
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// What the first bytes of a file of each written kind of picture or movie
// are, and the kind in words; none for text files.
struct Magic
{
    const char* extension;
    // Where the signature starts: an MP4 file opens with a four-byte box length, so its mark is
    // looked for at offset 4.
    qsizetype at;
    QByteArray bytes;
    const char* what;
};

// Goes by the ending, upper or lower case, so SHOT.PNG is held to the PNG signature. Null means
// there is no signature to compare.
const Magic* magicFor(const QString& name)
{
    static const Magic known[] = {
        {".png", 0, QByteArray("\x89PNG\r\n\x1a\n", 8), "a PNG image"},
        {".gif", 0, QByteArray("GIF8"), "a GIF image"},
        {".mp4", 4, QByteArray("ftyp"), "an MP4 movie"},
        {".webm", 0, QByteArray("\x1a\x45\xdf\xa3"), "a WebM movie"},
    };
    for (const Magic& m : known) {
        if (name.endsWith(QLatin1StringView(m.extension), Qt::CaseInsensitive))
            return &m;
    }
    return nullptr;
}

// Pixels that came before the call naming them, at most.
constexpr int kMostPixelsWaiting = 16;

// The largest picture the page draws (png's WIDTH and HEIGHT).
constexpr int kLargestPicture = 4096;

// The largest movie, as a screen's full HD, either way round.
constexpr int kMovieLong = 1920;
constexpr int kMovieShort = 1080;

} // namespace

ViewerFiles::ViewerFiles(QString workFolder, QObject* parent)
    : QObject(parent)
    , m_workFolder(std::move(workFolder))
{
    // With one thread the pictures are made one after another, so large pixel buffers are not
    // encoded side by side.
    m_pictures.setMaxThreadCount(1);
}

ViewerFiles::~ViewerFiles() = default;

QVariantMap ViewerFiles::write(const QString& name, const QString& base64)
{
    const auto decoded = fromBase64(base64);
    if (!decoded)
        return refused(name, u"the page handed bytes that are not base64"_s);
    return writeBytes(name, *decoded);
}

// Takes the same check as bytes do: a text named notes.png is refused, as UTF-8 cannot begin with
// the PNG signature.
QVariantMap ViewerFiles::writeText(const QString& name, const QString& text)
{
    return writeBytes(name, text.toUtf8());
}

QVariantMap ViewerFiles::writeBytes(const QString& name, const QByteArray& bytes)
{
    // A picture or movie must be one: the name's extension says what the
    // file is to whoever opens it next.
    if (const Magic* magic = magicFor(name);
        magic && bytes.mid(magic->at, magic->bytes.size()) != magic->bytes)
        return refused(
            name, u"the page handed bytes that are not %1"_s.arg(QLatin1StringView(magic->what)));
    if (const auto error = vask::writeOutputFile(m_workFolder, name, bytes))
        return {{u"ok"_s, false}, {u"error"_s, error->message()}};
    return {{u"ok"_s, true}, {u"bytes"_s, bytes.size()}};
}

QVariantMap ViewerFiles::pictureWay()
{
    if (!m_socket) {
        m_socket = new PictureSocket(this);
        connect(m_socket, &PictureSocket::arrived, this, &ViewerFiles::pixelsArrived);
    }
    // Asked on each call: a socket already listening says yes at once, and one that failed before
    // gets another try.
    if (!m_socket->listen())
        return failed(
            u"cannot write pictures: the way for their pixels could not be opened (%1)"_s.arg(
                m_socket->error()));
    // llvmpipe with no threads of its own (the window's) averaged slower on
    // the GL than the page's script did; with threads, or a graphics card,
    // quicker (docs/performance.md, pictures).
    const QByteArray threads = qgetenv("LP_NUM_THREADS");
    // Unset counts as having threads; 0, 1 or a value that is no number does not, since toInt()
    // gives 0 for the last.
    const bool onGl = threads.isEmpty() || threads.toInt() >= 2;
    return {{u"ok"_s, true}, {u"url"_s, m_socket->url()}, {u"onGl"_s, onGl}};
}

QVariantMap ViewerFiles::writePicture(int job, const QString& name, int width, int height,
                                      const QString& base64, bool transparent, int dpi)
{
    // Name, ending and size are checked before anything waits or is queued, so these refusals are
    // the return value and no pictureWritten follows them.
    const auto checked = vask::checkOutputName(m_workFolder, name);
    if (const auto* refusal = std::get_if<vask::OutputRefusal>(&checked))
        return refused(name, refusal->reason);
    if (!name.endsWith(u".png"_s, Qt::CaseInsensitive))
        return refused(name, u"pictures are written as .png files"_s);
    if (width < 1 || height < 1 || width > kLargestPicture || height > kLargestPicture)
        return refused(
            name, u"a picture is 1 to %1 pixels each way, and %2 × %3 is not"_s.arg(kLargestPicture)
                      .arg(width)
                      .arg(height));
    const Picture picture{name, width, height, transparent, dpi};
    // Empty base64 says the pixels come over the socket. If they are here already the picture is
    // made now, otherwise its description waits for pixelsArrived(). The ok returned means
    // accepted, not written.
    if (base64.isEmpty()) {
        if (auto came = m_waitingForPicture.find(job); came != m_waitingForPicture.end()) {
            const QByteArray pixels = *came;
            m_waitingForPicture.erase(came);
            make(job, picture, pixels);
        } else {
            m_waitingForPixels.insert(job, picture);
        }
        return {{u"ok"_s, true}};
    }
    const auto pixels = fromBase64(base64);
    if (!pixels)
        return refused(name, u"the page handed pixels that are not base64"_s);
    make(job, picture, *pixels);
    return {{u"ok"_s, true}};
}

// Pairs pixels from the socket with what was asked for their job. A picture already described is
// made at once; other pixels are kept and the movie's frames tried, as the first frame in line may
// be waiting for them.
void ViewerFiles::pixelsArrived(int job, const QByteArray& pixels)
{
    if (auto told = m_waitingForPixels.find(job); told != m_waitingForPixels.end()) {
        // Copied out first, since erase() destroys what the iterator points to.
        const Picture picture = *told;
        m_waitingForPixels.erase(told);
        make(job, picture, pixels);
        return;
    }
    // Held for the call that names it, which follows at once; a page that
    // sends pixels and never names them is not given room for many (a movie
    // has at most 8 frames on their way).
    if (m_waitingForPicture.size() >= kMostPixelsWaiting)
        m_waitingForPicture.clear();
    // With 16 held, pixels for a seventeenth job throw those out and are kept alone.
    m_waitingForPicture.insert(job, pixels);
    takeFrames();
}

// Queued although no other thread is involved: movieFramePixels() can get here before it returns,
// and this way its return value comes before the signal.
void ViewerFiles::answer(int job, const QVariantMap& answer)
{
    QMetaObject::invokeMethod(
        this, [this, job, answer] { emit pictureWritten(job, answer); }, Qt::QueuedConnection);
}

QVariantMap ViewerFiles::movieFramePixels(int movie, int job, bool sample)
{
    if (!m_movie || movie != m_movieNumber)
        return noMovie();
    m_frames.append({job, sample});
    takeFrames();
    return {{u"ok"_s, true}};
}

// Feeds the encoder for as long as the first frame in line has its pixels and there is room. It
// runs again when a frame is named, pixels arrive or the encoder reports room.
void ViewerFiles::takeFrames()
{
    while (!m_frames.isEmpty()) {
        // The page waits for the answer, so a frame the encoder has no room
        // for yet stays where it is (its pixels with it) and the page draws
        // no further than its few frames on their way: the host neither
        // blocks its thread on the encoder nor holds a queue of frames.
        if (m_movie && !m_movie->hasRoom())
            return;
        const Frame next = m_frames.first();
        const auto came = m_waitingForPicture.find(next.job);
        // Later frames wait behind the first even when their pixels are here. With jobs 5 and 6
        // named and 6 arriving first, nothing moves until 5 comes; then both go in order.
        if (came == m_waitingForPicture.end())
            return;
        QByteArray pixels = std::move(*came);
        m_waitingForPicture.erase(came);
        m_frames.removeFirst();
        // The movie may have failed on an earlier frame of this loop; the frames behind it still
        // need their answers.
        if (!m_movie) {
            answer(next.job, noMovie());
            continue;
        }
        if (const auto error = m_movie->addPixels(std::move(pixels), next.sample)) {
            m_movie.reset();
            answer(next.job, failed(*error));
            continue;
        }
        answer(next.job, {{u"ok"_s, true}});
    }
}

void ViewerFiles::make(int job, const Picture& picture, const QByteArray& pixels)
{
    // The encoder reads rows of width × 4 bytes with no padding, so a shorter buffer would be read
    // past its end. A 2000 × 1500 picture must bring exactly 12,000,000 bytes.
    if (pixels.size() != qsizetype(picture.width) * picture.height * 4) {
        const QVariantMap answer =
            refused(picture.name, u"the page handed %1 bytes of pixels for a picture of %2 × %3"_s
                                      .arg(pixels.size())
                                      .arg(picture.width)
                                      .arg(picture.height));
        this->answer(job, answer);
        return;
    }
    // The PNG and the disk are the thread's: the window goes on meanwhile.
    m_pictures.start([this, job, picture, pixels, folder = m_workFolder] {
        // Works on captured copies of the picture, pixels and folder, so the thread reads none of
        // the object's own data.
        vask::PngOptions options;
        // A dpi of 0 or less leaves the default of PngOptions.
        if (picture.dpi > 0)
            options.dpi = picture.dpi;
        options.alpha = picture.transparent;
        const QByteArray png =
            vask::encodePng({reinterpret_cast<const uchar*>(pixels.constData()), picture.width,
                             picture.height, qsizetype(picture.width) * 4},
                            options);
        QVariantMap answer;
        if (png.isEmpty())
            answer = refused(picture.name, u"the picture could not be made into a PNG"_s);
        else if (const auto error = vask::writeOutputFile(folder, picture.name, png))
            answer = failed(error->message());
        else
            answer = {{u"ok"_s, true}, {u"bytes"_s, png.size()}};
        vask::giveBackFreedMemory();
        // Hands the outcome back to this object's thread, where the signal is emitted.
        QMetaObject::invokeMethod(
            this, [this, job, answer] { emit pictureWritten(job, answer); }, Qt::QueuedConnection);
    });
}

// Answers each frame still in line as having no movie; the list is emptied in the same step, so
// none is answered twice.
void ViewerFiles::dropFrames()
{
    for (const Frame& frame : std::exchange(m_frames, {}))
        answer(frame.job, noMovie());
}

QVariantMap ViewerFiles::beginMovie(const QString& name, int width, int height, double fps)
{
    // The movie before is given up first, even if the new one is then refused.
    m_movie.reset();
    dropFrames();
    const int longer = std::max(width, height);
    const int shorter = std::min(width, height);
    // Compared by longer and shorter side: 1080 × 1920 passes, while 1200 × 1200 fails because its
    // shorter side is over 1080.
    if (shorter < 1 || longer > kMovieLong || shorter > kMovieShort)
        return refused(name, u"a movie is at most %1 × %2 pixels (either way round), and %3 × %4 "
                             "is not"_s.arg(kMovieLong)
                                 .arg(kMovieShort)
                                 .arg(width)
                                 .arg(height));
    auto opened = vask::MovieFile::open(m_workFolder, name, width, height, fps);
    if (auto* error = std::get_if<QString>(&opened))
        return failed(*error);
    m_movie = std::move(std::get<std::unique_ptr<vask::MovieFile>>(opened));
    // Queued, so takeFrames() runs from this object's event loop and not inside the encoder's
    // callback.
    m_movie->whenRoom([this] {
        QMetaObject::invokeMethod(this, &ViewerFiles::takeFrames, Qt::QueuedConnection);
    });
    // Each opened movie gets a new number, so late calls that carry an older one are turned away
    // by noMovie().
    return {
        {u"ok"_s, true}, {u"movie"_s, ++m_movieNumber}, {u"samples"_s, m_movie->takesSamples()}};
}

QVariantMap ViewerFiles::noMovie()
{
    return failed(u"cannot write the movie: it is not being written (ended, given up, or "
                  "another one begun)"_s);
}

QVariantMap ViewerFiles::movieFrame(int movie, const QString& base64, bool sample)
{
    if (!m_movie || movie != m_movieNumber)
        return noMovie();
    const auto decoded = fromBase64(base64);
    std::optional<QString> error;
    if (!decoded)
        error = vask::OutputFileError{m_movie->name(), u"the page handed a frame that is not "
                                                       "base64"_s}
                    .message();
    else
        error = m_movie->add(*decoded, sample);
    if (error) {
        // One bad frame gives up the whole movie; further calls with its number get noMovie().
        m_movie.reset();
        return failed(*error);
    }
    return {{u"ok"_s, true}};
}

QVariantMap ViewerFiles::endMovie(int movie)
{
    if (!m_movie || movie != m_movieNumber)
        return noMovie();
    if (!m_frames.isEmpty()) {
        // Taken before the reset, as the movie that holds the name is gone after it.
        const QString name = m_movie->name();
        m_movie.reset();
        dropFrames();
        return refused(name, u"the movie was ended before all its frames came"_s);
    }
    const auto written = m_movie->finish();
    // Closed whether finish() succeeded or not, so a second endMovie() gets noMovie().
    m_movie.reset();
    if (const auto* error = std::get_if<QString>(&written))
        return failed(*error);
    const auto& done = std::get<vask::MovieFile::Written>(written);
    return {{u"ok"_s, true}, {u"bytes"_s, done.bytes}, {u"frames"_s, done.frames}};
}

QVariantMap ViewerFiles::abortMovie(int movie)
{
    // An older number changes nothing, so a late abort cannot end the movie begun since; it is
    // still answered with ok.
    if (movie == m_movieNumber) {
        m_movie.reset();
        dropFrames();
    }
    return {{u"ok"_s, true}};
}
