/*
 * Passes pictures from a caller to an encoder on its own thread and puts the finished file in
 * place. MovieFile::open prepares the output file and the encoder before the thread starts; add
 * and addPixels then queue jobs, which the thread takes one by one until finish or the destructor
 * ends it. The queue, the error and the done flag are shared under one mutex, and one condition
 * variable signals changes in both directions. The first error ends the thread, and later pushes
 * return it.
 */
#include "moviefile.h"

#include "freedmemory.h"
#include "outputfile.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// Only the frame being encoded: the next one waits in the window's hands
// (its pixels already here) and is handed over as soon as the encoder has
// room, so a second one queued here gained no speed. With a slow encoder
// (GIF, animated PNG) every place was full all movie long, and each was
// 8 MB more of the program's memory at full HD.
constexpr size_t kMostWaiting = 1;

// Looks at the leading bytes only. Without this check QImage would accept any format it has a
// reader for.
bool isPicture(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) ||
           bytes.startsWith(QByteArray("\xff\xd8\xff", 3));
}

} // namespace

struct MovieFile::Worker
{
    struct Job
    {
        QByteArray picture;
        bool sample;
        bool end;
        // True for bare RGBA bytes; otherwise picture holds an encoded PNG or JPEG.
        bool raw = false;
    };

    MovieEncoder encoder;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::optional<QString> error;
    // Set once and not cleared: the thread takes no more jobs after it.
    bool done = false;
    // Called with lock held, so it must not call hasRoom, whenRoom or add: the mutex is not
    // recursive and the thread would block on itself.
    std::function<void()> room;
    std::thread thread;

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock held(lock);
                changed.wait(held, [this] { return !jobs.empty(); });
                // The emptied entry stays at the front until the encode ends, so jobs.size()
                // counts the running picture too: with kMostWaiting at 1 there is no room while
                // one is being encoded.
                job = std::move(jobs.front());
            }
            std::optional<QString> failed;
            if (job.end) {
                bool givenUp;
                {
                    std::lock_guard held(lock);
                    // drop() sets error before the end job is queued, which skips finishing a file
                    // that is to be thrown away.
                    givenUp = error.has_value();
                }
                if (!givenUp)
                    failed = encoder.finish();
            } else {
                // Runs without the lock, so hasRoom() need not wait for a long encode.
                failed = encode(job);
            }
            std::lock_guard held(lock);
            jobs.pop_front();
            if (failed && !error)
                error = failed;
            if (job.end || error) {
                jobs.clear();
                done = true;
                changed.notify_all();
                if (room)
                    room();
                return;
            }
            changed.notify_all();
            if (room)
                room();
        }
    }

    std::optional<QString> encode(const Job& job)
    {
        if (job.raw) {
            const qsizetype row = qsizetype(encoder.width()) * 4;
            // The encoder gets a stride but no length, so the size must match exactly: at 1920 ×
            // 1080 a row is 7680 bytes and the picture 8294400.
            if (job.picture.size() != row * encoder.height())
                return u"the page handed %1 bytes of pixels for a frame of %2 × %3"_s
                    .arg(job.picture.size())
                    .arg(encoder.width())
                    .arg(encoder.height());
            const auto* rgba = reinterpret_cast<const uchar*>(job.picture.constData());
            return job.sample ? encoder.addSample(rgba, row) : encoder.addFrame(rgba, row);
        }
        if (!isPicture(job.picture))
            return u"the page handed a frame that is not a PNG or JPEG picture"_s;
        QImage image;
        if (!image.loadFromData(job.picture))
            return u"the page handed a frame that could not be read as a picture"_s;
        if (image.width() != encoder.width() || image.height() != encoder.height())
            return u"the page handed a frame of %1 × %2 pixels for a movie of %3 × %4"_s
                .arg(image.width())
                .arg(image.height())
                .arg(encoder.width())
                .arg(encoder.height());
        // The stride is asked for after the conversion, as it depends on the pixel format.
        image.convertTo(QImage::Format_RGBA8888);
        return job.sample ? encoder.addSample(image.constBits(), image.bytesPerLine())
                          : encoder.addFrame(image.constBits(), image.bytesPerLine());
    }

    bool hasRoom()
    {
        std::lock_guard held(lock);
        return done || jobs.size() < kMostWaiting;
    }

    // Waits for room, unless the thread has stopped.
    std::optional<QString> push(Job job)
    {
        std::unique_lock held(lock);
        changed.wait(held, [this] { return done || jobs.size() < kMostWaiting; });
        // Comes before done, because a failure sets both and its reason says more.
        if (error)
            return error;
        if (done)
            return u"the movie is finished"_s;
        jobs.push_back(std::move(job));
        changed.notify_all();
        return std::nullopt;
    }

    std::optional<QString> stop()
    {
        std::unique_lock held(lock);
        if (!done) {
            // Does not wait for room: the end goes behind the pictures already queued, even past
            // kMostWaiting.
            jobs.push_back({{}, false, true});
            changed.notify_all();
            changed.wait(held, [this] { return done; });
        }
        held.unlock();
        // Not joinable if open() failed before starting the thread or an earlier stop() joined it.
        if (thread.joinable())
            thread.join();
        return error;
    }

    // Drops what waits and stops the thread.
    void drop()
    {
        {
            std::lock_guard held(lock);
            if (!done && !jobs.empty()) {
                // What runs now ends; what waits is not encoded.
                Job running = std::move(jobs.front());
                // The front entry is put back because run() pops it after its encode; popping an
                // empty deque would be undefined.
                jobs.clear();
                jobs.push_back(std::move(running));
            }
            if (!error)
                error = u"the movie was given up"_s;
        }
        stop();
    }
};

std::variant<std::unique_ptr<MovieFile>, QString>
MovieFile::open(const QString& workFolder, const QString& name, int width, int height, double fps)
{
    const auto format = movieFormatFor(name);
    if (!format)
        return OutputFileError{name, u"movies are written as .mp4, .webm, .gif or .png files"_s}
            .message();
    auto opened = PendingOutputFile::open(workFolder, name);
    if (auto* error = std::get_if<OutputFileError>(&opened))
        return error->message();
    std::unique_ptr<MovieFile> movie(new MovieFile);
    movie->m_name = name;
    movie->m_format = *format;
    movie->m_file = std::move(std::get<std::unique_ptr<PendingOutputFile>>(opened));
    movie->m_worker = std::make_unique<Worker>();
    if (auto error = movie->m_worker->encoder.open(movie->m_file->descriptor(), *format, width,
                                                   height, fps)) {
        // No thread was started, so without this the destructor's stop() would wait forever.
        movie->m_worker->done = true;
        return movie->message(*error);
    }
    // The thread keeps a bare pointer, so it has to be joined before the Worker is freed; drop()
    // and stop() both do that.
    Worker* worker = movie->m_worker.get();
    movie->m_worker->thread = std::thread([worker] { worker->run(); });
    return movie;
}

bool MovieFile::hasRoom() const
{
    return m_worker->hasRoom();
}

void MovieFile::whenRoom(std::function<void()> call)
{
    // Keeps the callback from being replaced while the thread is calling it.
    std::lock_guard held(m_worker->lock);
    m_worker->room = std::move(call);
}

MovieFile::~MovieFile()
{
    if (m_worker)
        m_worker->drop();
    // m_file, unfinished, removes its temporary file.
    m_worker.reset();
    giveBackFreedMemory();
}

QString MovieFile::message(const QString& reason) const
{
    return OutputFileError{m_name, reason}.message();
}

std::optional<QString> MovieFile::add(QByteArray picture, bool sample)
{
    // push() gives an error only once the thread is done, so no encode is under way when the file
    // is discarded.
    if (auto error = m_worker->push({std::move(picture), sample, false})) {
        m_file->discard();
        return message(*error);
    }
    return std::nullopt;
}

std::optional<QString> MovieFile::addPixels(QByteArray rgba, bool sample)
{
    // Known at once, unlike a picture's size, which only its decoding tells.
    const int width = m_worker->encoder.width(), height = m_worker->encoder.height();
    // Widened before multiplying, so that large sizes do not overflow int.
    if (rgba.size() != qsizetype(width) * height * 4) {
        // Joins the thread first, so that nothing is still being encoded into the file when it is
        // discarded.
        m_worker->drop();
        m_file->discard();
        return message(
            u"the page handed %1 bytes of pixels for a frame of %2 × %3"_s.arg(rgba.size())
                .arg(width)
                .arg(height));
    }
    if (auto error = m_worker->push({std::move(rgba), sample, false, true})) {
        m_file->discard();
        return message(*error);
    }
    return std::nullopt;
}

std::variant<MovieFile::Written, QString> MovieFile::finish()
{
    if (auto error = m_worker->stop()) {
        m_file->discard();
        return message(*error);
    }
    struct stat info;
    // A size that cannot be read is reported as 0 and does not fail the movie.
    const qint64 bytes =
        m_file->descriptor() >= 0 && ::fstat(m_file->descriptor(), &info) == 0 ? info.st_size : 0;
    // Read while the encoder still exists. Once the worker is released below, add, addPixels,
    // hasRoom, whenRoom and finish must not be called again, as they use it unchecked.
    const int frames = m_worker->encoder.frames();
    // The encoder is done with the file before it is put in place.
    m_worker.reset();
    giveBackFreedMemory();
    if (auto error = m_file->commit())
        return error->message();
    return Written{bytes, frames};
}

} // namespace vask
