/*
 * Lets libavformat read, write and seek on a borrowed file descriptor through callbacks. attach
 * builds the writing context and hooks the muxer, so that a later request to open the output again
 * gets a second, read-only context from the same makeContext. Each context owns a Cursor with its
 * own offset, so reading back does not move the writer, while errors from both land in one shared
 * m_error. The descriptor is not closed here, and the FileIo must outlive its contexts.
 */
#include "fileio.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vask {

namespace {

constexpr int kBufferSize = 1 << 16;

struct Cursor
{
    FileIo* io;
    int fd;
    int* error;
    int64_t at = 0;
};

// Keeps only the first errno, because later failures may merely follow from it.
int fail(Cursor* c, int error)
{
    if (!*c->error)
        *c->error = error;
    return AVERROR(error);
}

int readPacket(void* opaque, uint8_t* buf, int size)
{
    auto* c = static_cast<Cursor*>(opaque);
    for (;;) {
        const ssize_t got = ::pread(c->fd, buf, size_t(size), c->at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(c, errno);
        if (got == 0)
            return AVERROR_EOF;
        c->at += got;
        return int(got);
    }
}

// libavformat 61 (FFmpeg 7) hands the bytes as const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int writePacket(void* opaque, const uint8_t* buf, int size)
#else
int writePacket(void* opaque, uint8_t* buf, int size)
#endif
{
    auto* c = static_cast<Cursor*>(opaque);
    int left = size;
    // pwrite may take less than asked: if 40000 of 65536 bytes are taken, the next turn writes the
    // other 25536 from there.
    while (left > 0) {
        const ssize_t written = ::pwrite(c->fd, buf, size_t(left), c->at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(c, errno);
        // No progress is a full disk or a size limit, never done.
        if (written == 0)
            return fail(c, ENOSPC);
        buf += written;
        left -= int(written);
        c->at += written;
    }
    return size;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    auto* c = static_cast<Cursor*>(opaque);
    struct stat info;
    // AVSEEK_FORCE is a flag that can be mixed into whence, so it is masked off before comparing.
    switch (whence & ~AVSEEK_FORCE) {
    // A question about the size, which must leave the position alone.
    case AVSEEK_SIZE:
        if (::fstat(c->fd, &info) != 0)
            return fail(c, errno);
        return info.st_size;
    case SEEK_SET:
        c->at = offset;
        return c->at;
    case SEEK_CUR:
        c->at += offset;
        return c->at;
    case SEEK_END:
        if (::fstat(c->fd, &info) != 0)
            return fail(c, errno);
        c->at = info.st_size + offset;
        return c->at;
    default:
        return AVERROR(EINVAL);
    }
}

} // namespace

FileIo::FileIo(int fd)
    : m_fd(fd)
{}

FileIo::~FileIo()
{
    // The buffer is freed through the context, since libavformat may have replaced the one it was
    // given, and avio_context_free does not free it.
    if (m_main) {
        delete static_cast<Cursor*>(m_main->opaque);
        av_freep(&m_main->buffer);
        avio_context_free(&m_main);
    }
}

AVIOContext* FileIo::makeContext(FileIo* io, bool write)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return nullptr;
    auto* cursor = new Cursor{io, io->m_fd, &io->m_error};
    AVIOContext* pb = avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, cursor, readPacket,
                                         write ? writePacket : nullptr, seekTo);
    // Without a context nobody owns the buffer and cursor yet, so both go here.
    if (!pb) {
        av_free(buffer);
        delete cursor;
    }
    return pb;
}

bool FileIo::attach(AVFormatContext* format)
{
    m_main = makeContext(this, true);
    if (!m_main)
        return false;
    format->pb = m_main;
    format->opaque = this;
    format->io_open = &FileIo::openAgain;
    format->io_close2 = &FileIo::closeAgain;
    return true;
}

int FileIo::openAgain(AVFormatContext* format, AVIOContext** pb, const char*, int flags,
                      AVDictionary**)
{
    // Only the movie's own file is ever opened again, to read it back.
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    *pb = makeContext(static_cast<FileIo*>(format->opaque), false);
    return *pb ? 0 : AVERROR(ENOMEM);
}

int FileIo::closeAgain(AVFormatContext*, AVIOContext* pb)
{
    if (!pb)
        return 0;
    delete static_cast<Cursor*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

} // namespace vask
