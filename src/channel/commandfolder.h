#pragma once

#include <QString>

#include <memory>

class QLockFile;
class QTemporaryDir;

namespace vask {

// The lock file beside the command file, held by the window that takes the
// folder's lines.
inline constexpr auto folderLockName = "vaskcmd.js.lock";

// Which folder a window's command file and reply file are in. Every window
// started in one working folder would otherwise run every line written to
// that folder's command file, each on what it shows, and write its reply
// over the other's. The first window claims the folder with a lock file
// beside the command file, held as long as it runs; a lock left by a process
// that has ended (a crash, a kill) is taken over. A window that finds the
// folder held works through a command file of its own in a private folder,
// and says so in note().
class CommandFolder
{
public:
    // workFolder: absolute. scratchParent: where a private folder is made
    // when the working folder is held by another process.
    static CommandFolder claim(const QString& workFolder, const QString& scratchParent);

    CommandFolder(CommandFolder&&) noexcept;
    CommandFolder& operator=(CommandFolder&&) noexcept;
    ~CommandFolder();

    // Where this window's command file and reply file are: the working
    // folder, or the private one.
    QString folder() const { return m_folder; }
    QString commandFilePath() const;
    // True when this window takes the working folder's lines.
    bool takesWorkFolder() const { return m_takesWorkFolder; }
    // Why this window does not, in plain words; empty when it does.
    QString note() const { return m_note; }

private:
    CommandFolder() = default;

    QString m_folder;
    bool m_takesWorkFolder = true;
    QString m_note;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QTemporaryDir> m_scratch;
};

} // namespace vask
