#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vask {

// The history file (docs/command-line.md): UTF-8 text; the first line says
// what the file is and its version,
//     # vask history 1
// (what follows on that line is a reminder of the format for people); then
// one line per script, oldest first, ending in LF. In a script a backslash
// is written \\, a line feed \n and a carriage return \r; nothing else is
// changed, so every other line break the box keeps stays as it is.
QByteArray encodeHistory(const QStringList& entries);

struct DecodedHistory
{
    QStringList entries;
    // Why the bytes are no history file, in words; empty when they are one.
    QString damage;
};
DecodedHistory decodeHistory(const QByteArray& bytes);

// The history kept in a file, read once at start and written whole after
// each script.
class HistoryFile
{
public:
    // The largest file read: a history of the longest scripts, each
    // escaped throughout, stays well below it.
    static constexpr qint64 largestFile = 64 * 1024 * 1024;

    // The user's history file ($XDG_DATA_HOME/vask/history), or empty when
    // VASK_NO_HISTORY is set (to anything but 0) or there is no data folder.
    static QString defaultPath();

    explicit HistoryFile(QString path);
    const QString& path() const { return m_path; }

    struct Loaded
    {
        QStringList entries;
        // For the user, in words, when the file could not be read as it
        // was: set aside (named), or neither read nor set aside.
        QString note;
        // False when the file is there but could be neither read nor set
        // aside: writing would destroy it.
        bool writable = true;
    };
    // A missing file is an empty history. One that cannot be read or is
    // damaged is renamed history.damaged (or .damaged-2, ...) and the
    // history starts empty.
    Loaded load() const;

    // Replaces the file whole (temporary file, flushed to disk, renamed),
    // readable by the user alone; the folder is made when missing. Empty,
    // or what failed in words.
    QString save(const QStringList& entries) const;
    // The scripts of this run not yet written, after those the file holds
    // now (another window's since this one read it included), held to the
    // history's rules; written as save() does, one window at a time.
    QString append(const QStringList& added, int limit) const;

private:
    QString setAside(QString& asidePath) const;
    QString noFolder() const;

    QString m_path;
};

} // namespace vask
