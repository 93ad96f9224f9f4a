#pragma once

#include <QString>

#include <optional>

namespace vask {

inline constexpr auto commandFileName = "vaskcmd.js";

struct CommandFileError
{
    QString path;   // absolute, so the user can find it
    QString reason; // the system's own words, or what stands there instead

    QString message() const;
};

// Replaces the whole file with the line and CR LF, in the system's 8-bit
// encoding. The file is rewritten in place and closed before this returns,
// so a reader that watches it finds the same file, complete, between calls.
// Only a regular file (or none) is written: a symbolic link, FIFO, device or
// folder of that name is left as it is and reported, without blocking. A
// write that stops part-way (a full disk) is an error, never a success.
std::optional<CommandFileError> writeCommandFile(const QString& fileName, const QString& line);

} // namespace vask
