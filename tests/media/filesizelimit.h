// A full disk for the tests: a file size limit on this process, so writes
// past it fail with EFBIG (its signal ignored) and make no progress. Held
// only as long as the object lives.
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_handler != SIG_ERR) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            ::signal(SIGXFSZ, m_handler);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    struct rlimit m_saved = {};
    sighandler_t m_handler = SIG_ERR;
    bool m_set = false;
};
