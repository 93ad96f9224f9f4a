#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace vask {

class CacheEntryWrite;

struct KeptFile
{
    QString path;
    qint64 bytes = 0;
};

// The structures fetched from the archive, one compressed mmCIF file per
// code (3aid.cif.gz) in a folder of the user's cache, the one place outside
// the working folder vask writes. A file is put there whole or not at all
// (a temporary file beside it, flushed to disk, checked, renamed), no
// symbolic link is followed (the folder itself and the files in it), and
// the oldest files go first when the folder holds more than its bound.
class StructureCache
{
public:
    static constexpr qint64 defaultMaxBytes = 2'000'000'000;

    explicit StructureCache(QString folder, qint64 maxBytes = defaultMaxBytes);

    // The user's cache folder (QStandardPaths' CacheLocation) with pdb/ in it.
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }
    qint64 maxBytes() const { return m_maxBytes; }

    // The file kept for `code` (checked by archiveCode), if a plain file of
    // its name is in the folder.
    std::optional<QString> find(const QString& code) const;

    // A new temporary file for what arrives for `code`, or why there cannot
    // be one, in plain words.
    std::variant<std::unique_ptr<CacheEntryWrite>, QString> begin(const QString& code) const;

    // Checks what `entry` received (a gzip file of mmCIF text within the
    // viewer's limit), then makes it the file kept for its code and drops
    // the oldest others past the bound. The kept file, or why it was
    // not kept (the temporary file is gone either way).
    std::variant<KeptFile, QString> commit(CacheEntryWrite& entry) const;

    // Drops the oldest files until the folder holds at most maxBytes,
    // never `keep` (a file name in the folder).
    void trim(const QString& keep) const;

private:
    QString m_folder;
    qint64 m_maxBytes;
};

// A download on its way into the cache: a temporary file in the cache's
// folder, removed when this goes unless it was committed.
class CacheEntryWrite
{
public:
    CacheEntryWrite(int folderFd, int fd, QString tempName, QString code);
    ~CacheEntryWrite();
    CacheEntryWrite(const CacheEntryWrite&) = delete;
    CacheEntryWrite& operator=(const CacheEntryWrite&) = delete;

    // Appends bytes; the system's reason when it could not.
    std::optional<QString> write(const char* data, qsizetype size);
    qint64 written() const { return m_written; }
    const QString& code() const { return m_code; }

private:
    friend class StructureCache;
    void discard();

    int m_folderFd;
    int m_fd;
    QString m_tempName;
    QString m_code;
    qint64 m_written = 0;
};

} // namespace vask
