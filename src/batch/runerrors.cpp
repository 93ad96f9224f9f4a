#include "runerrors.h"

#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

namespace vask {

namespace {

std::FILE* own = nullptr;

} // namespace

void keepEngineOffStandardError()
{
    if (own || qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    std::fflush(stderr);
    // Close-on-exec: the engine's processes get only the /dev/null below.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved < 0)
        return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* stream = null >= 0 ? ::fdopen(saved, "w") : nullptr;
    if (!stream || ::dup2(null, STDERR_FILENO) < 0) {
        if (stream)
            std::fclose(stream);
        else
            ::close(saved);
        if (null >= 0)
            ::close(null);
        return;
    }
    ::close(null);
    // A line at a time, as standard error would: the run ends with _Exit.
    std::setvbuf(stream, nullptr, _IOLBF, 0);
    own = stream;
}

std::FILE* runErrors()
{
    return own ? own : stderr;
}

} // namespace vask
