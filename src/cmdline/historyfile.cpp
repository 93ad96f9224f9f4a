/*
 * Keeps the command history in one text file and reads it back. encodeHistory() and
 * decodeHistory() turn scripts into lines and lines into scripts, and hold every rule of the
 * format. load() reads the whole file and moves one it cannot use out of the way. append() reads
 * the file again under a lock, adds the new scripts through CommandHistory and hands the result to
 * save(), which replaces the file in one step. Neither looks at the `writable` that load()
 * returned, so the caller has to heed it.
 */
#include "historyfile.h"

#include "commandhistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// decodeHistory() tests for this short form only, so headerLine must begin with it, followed by a
// space or a line feed. The explanation after it can change without making older files unreadable.
constexpr char header[] = "# vask history 1";
constexpr char headerLine[] =
    "# vask history 1 (one script a line, oldest first; \\n, \\r and \\\\ stand for a line "
    "feed, a carriage return and a backslash)\n";

} // namespace

QByteArray encodeHistory(const QStringList& entries)
{
    QString text = QString::fromLatin1(headerLine);
    for (const QString& entry : entries) {
        text.reserve(text.size() + entry.size() + 1);
        // A script of a, backslash, line feed, b is written as a\\\nb on one line. With its own
        // line feeds escaped, a raw one can only end a script. An empty script becomes an empty
        // line and is read back as one.
        for (const QChar c : entry) {
            if (c == u'\\')
                text += u"\\\\"_s;
            else if (c == u'\n')
                text += u"\\n"_s;
            else if (c == u'\r')
                text += u"\\r"_s;
            else
                text += c;
        }
        text += u'\n';
    }
    return text.toUtf8();
}

DecodedHistory decodeHistory(const QByteArray& bytes)
{
    DecodedHistory out;
    // Entries read before the damage are dropped too, so a result holds either the whole history
    // or a reason.
    const auto damaged = [&out](const QString& why) {
        out.entries.clear();
        out.damage = why;
        return out;
    };
    // sizeof counts the closing NUL, so sizeof header - 1 is the index of the byte just after the
    // header. A file beginning "# vask history 10" has a '0' there and is refused.
    if (!bytes.startsWith(header) ||
        (bytes.size() > qsizetype(sizeof header - 1) && bytes[sizeof header - 1] != ' ' &&
         bytes[sizeof header - 1] != '\n'))
        return damaged(u"it does not begin with the line \"# vask history 1\""_s);
    // Stateless makes a character cut off at the end an error instead of keeping it for a next
    // call. The result must be a QString: decoding happens in that conversion, and hasError()
    // knows nothing before it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return damaged(u"it is not UTF-8 text"_s);
    if (!text.endsWith(u'\n'))
        return damaged(u"its last line is cut off"_s);
    // Header, "a" and their line feeds give three pieces, and the loop takes only the middle one.
    // A file with the header alone gives two pieces and no entries.
    const QStringList lines = text.split(u'\n');
    // The header first, an empty piece after the last LF.
    for (qsizetype n = 1; n + 1 < lines.size(); ++n) {
        const QString& line = lines[n];
        QString entry;
        entry.reserve(line.size());
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // encodeHistory() writes a carriage return as \r, so a raw one was put there by
            // something else. The header is piece 0, hence n + 1 for the line number.
            if (c == u'\r')
                return damaged(u"line %1 holds a bare carriage return"_s.arg(n + 1));
            if (c != u'\\') {
                entry += c;
                continue;
            }
            // A backslash at the very end of a line gets a null character here, which matches no
            // escape and counts as damage.
            const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
            if (next == u'\\')
                entry += u'\\';
            else if (next == u'n')
                entry += u'\n';
            else if (next == u'r')
                entry += u'\r';
            else
                return damaged(u"line %1 holds a backslash that stands for nothing"_s.arg(n + 1));
            ++i;
        }
        out.entries.append(entry);
    }
    return out;
}

QString HistoryFile::defaultPath()
{
    // Set but empty counts as not set.
    const QByteArray off = qgetenv("VASK_NO_HISTORY");
    if (!off.isEmpty() && off != "0")
        return {};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return data + u"/vask/history"_s;
}

HistoryFile::HistoryFile(QString path)
    : m_path(std::move(path))
{}

HistoryFile::Loaded HistoryFile::load() const
{
    Loaded out;
    QFile file(m_path);
    if (!file.exists())
        return out;
    // The size is checked before anything is read, so a huge file never lands in memory.
    QString damage;
    if (QFileInfo(m_path).isDir())
        damage = u"it is a folder"_s;
    else if (file.size() > largestFile)
        damage = u"it is larger than %1 MB"_s.arg(largestFile / (1024 * 1024));
    else if (!file.open(QIODevice::ReadOnly))
        damage = u"it cannot be read (%1)"_s.arg(file.errorString());
    if (damage.isEmpty()) {
        DecodedHistory decoded = decodeHistory(file.readAll());
        if (decoded.damage.isEmpty()) {
            out.entries = std::move(decoded.entries);
            return out;
        }
        damage = decoded.damage;
    }
    // Some systems refuse to rename a file that is still open.
    file.close();
    QString aside;
    const QString failed = setAside(aside);
    if (failed.isEmpty()) {
        out.note = u"The command history %1 could not be used: %2. It was set aside as %3, and "
                   u"a new history begins."_s.arg(QDir::toNativeSeparators(m_path), damage,
                                                  QDir::toNativeSeparators(aside));
    } else {
        out.writable = false;
        out.note =
            u"The command history %1 could not be used: %2; nor could it be set aside "
            u"(%3). Scripts are not remembered in this run, so that it stays as it is."_s.arg(
                QDir::toNativeSeparators(m_path), damage, failed);
    }
    return out;
}

QString HistoryFile::setAside(QString& asidePath) const
{
    // Tries .damaged, then .damaged-2 up to .damaged-99. The link test is needed because exists()
    // follows links and calls a dangling one free. The first free name settles it, whether the
    // rename works or not.
    for (int n = 1; n < 100; ++n) {
        asidePath = m_path + u".damaged"_s + (n == 1 ? QString() : u"-%1"_s.arg(n));
        if (QFileInfo::exists(asidePath) || QFileInfo(asidePath).isSymLink())
            continue;
        // rename() moves a folder too, and never overwrites.
        QFile file(m_path);
        if (file.rename(asidePath))
            return {};
        return file.errorString();
    }
    return u"there are 99 damaged histories set aside already"_s;
}

QString HistoryFile::noFolder() const
{
    return u"cannot write the command history %1: its folder cannot be made"_s.arg(
        QDir::toNativeSeparators(m_path));
}

QString HistoryFile::save(const QStringList& entries) const
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return noFolder();
    // The old history stays in place until commit(). Each early return drops the temporary file
    // with this object. The permissions are set before any text is written to it.
    QSaveFile file(m_path);
    const auto failed = [&] {
        return u"cannot write the command history %1: %2"_s.arg(QDir::toNativeSeparators(m_path),
                                                                file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // What was typed is the user's own business.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = encodeHistory(entries);
    if (file.write(bytes) != bytes.size())
        return failed();
    if (!file.commit())
        return failed();
    return {};
}

} // namespace vask

namespace vask {

QString HistoryFile::append(const QStringList& added, int limit) const
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return noFolder();
    // Two windows writing at once would each write over the other's; a
    // lock left by a window that died is taken over after a while.
    QLockFile lock(m_path + u".lock"_s);
    lock.setStaleLockTime(10000);
    // The lock has a file of its own because save() replaces the history file. If two seconds pass
    // without getting it, the scripts are written all the same, and `locked` only decides whether
    // there is something to release.
    const bool locked = lock.tryLock(2000);
    CommandHistory history(limit);
    QFile file(m_path);
    if (file.size() <= largestFile && file.open(QIODevice::ReadOnly)) {
        // A file damaged since the start is written over: its scripts are
        // lost either way, and this run's are not.
        const DecodedHistory now = decodeHistory(file.readAll());
        // The file's scripts go in first and this run's after them, so the newest stand last. A
        // missing file cannot be opened and leaves the history empty.
        history.setEntries(now.entries);
        file.close();
    }
    for (const QString& script : added)
        history.add(script);
    // Still under the lock, so that no other window holding it can write between the reading above
    // and this.
    const QString error = save(history.entries());
    if (locked)
        lock.unlock();
    return error;
}

} // namespace vask
