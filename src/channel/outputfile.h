#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace vask {

// The files the viewer may write (pictures, movies, coordinates), by
// extension, lower case.
QStringList outputExtensions();

struct OutputName
{
    // The folders below the working folder, in order, then the file's name;
    // none of them empty, ".", ".." or holding a '/'.
    QStringList parts;
};

struct OutputRefusal
{
    QString reason; // in plain words, without the name
};

// Whether the viewer may write `name` (as typed: relative to the working
// folder, or absolute) given the working folder's absolute path. Looks at
// the text only; the file system is looked at by writeOutputFile, which
// calls this again. Refused: empty names, control characters and
// backslashes, `..`, absolute names outside the working folder, a name that
// ends in a folder, and extensions other than outputExtensions().
std::variant<OutputName, OutputRefusal> checkOutputName(const QString& workFolder,
                                                        const QString& name);

struct OutputFileError
{
    QString name;   // as it was asked for
    QString reason; // the rule it breaks, or the system's own words

    QString message() const;
};

// Writes `bytes` to `name` inside `workFolder`, whole or not at all: into a
// new temporary file beside it, flushed to disk, then renamed over the old
// one. No symbolic link is followed on the way (every folder below the
// working folder is opened without following links), and a link, folder,
// FIFO or device of that name is refused and left as it is. On any failure
// the temporary file is removed and an existing file keeps its old bytes.
std::optional<OutputFileError> writeOutputFile(const QString& workFolder, const QString& name,
                                               const QByteArray& bytes);

// A file written in pieces over time (a movie), under the same rules as
// writeOutputFile: the name is checked and the folders walked when it is
// opened, the pieces go to a hidden temporary file beside it, and only
// commit() puts it in place. Dropped without commit, or on any failure, the
// temporary file is removed and an existing file keeps its old bytes.
class PendingOutputFile
{
public:
    static std::variant<std::unique_ptr<PendingOutputFile>, OutputFileError>
    open(const QString& workFolder, const QString& name);
    ~PendingOutputFile();
    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    // Open for reading and writing (a muxer may read back what it wrote);
    // -1 once committed or discarded.
    int descriptor() const { return m_fd; }
    const QString& name() const { return m_name; }
    // Flushes to disk and renames into place; on failure discards.
    std::optional<OutputFileError> commit();
    // Removes the temporary file (again harmless).
    void discard();
    // Discards and gives the error (errno) in words, naming the file.
    OutputFileError fail(int error);

private:
    PendingOutputFile() = default;

    QString m_name;
    QByteArray m_temporary;
    QByteArray m_file;
    int m_folder = -1;
    int m_fd = -1;
};

} // namespace vask
