#pragma once

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;

namespace vask {

// FFmpeg's I/O over a file descriptor the caller opened (under its own
// rules for where files go), in place of libavformat opening files by
// name. Each context keeps its own position (pread/pwrite), so a muxer that
// reads its file back while it writes (mp4's faststart moves the index to
// the front) can open the same file again through openAgain.
class FileIo
{
public:
    explicit FileIo(int fd);
    ~FileIo();
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;

    // Makes `format` write through the file and open it again through it.
    bool attach(AVFormatContext* format);
    // The first error (errno) any context met, 0 for none.
    int error() const { return m_error; }

private:
    static AVIOContext* makeContext(FileIo* io, bool write);
    static int openAgain(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                         AVDictionary** options);
    static int closeAgain(AVFormatContext* format, AVIOContext* pb);

    int m_fd;
    int m_error = 0;
    AVIOContext* m_main = nullptr;
};

} // namespace vask
