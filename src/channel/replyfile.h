#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vask {

inline constexpr auto replyFileName = "vaskreply.json";

struct ReplyFileError
{
    QString path;   // absolute, so the user can find it
    QString reason; // the rule it breaks, or the system's own words

    QString message() const;
};

// What the page made of a finished line, as it hands it over.
struct LineOutcome
{
    bool ok = true;
    QString status;         // the strip's text
    QByteArray reportsJson; // a JSON array, one object per statement run
};

// The reply a program that wrote a command line reads: vaskreply.json beside
// the command file, one JSON object naming the line by its tag, written
// when the page takes the line and again when it has finished it. It is a
// message, not the user's data: written whole (a temporary file renamed over
// it) but not synced to disk. Only a regular file (or none) is replaced; a
// symbolic link, FIFO, folder or device of that name is refused and left as
// it is, so nothing behind a link is ever touched.
class ReplyFile
{
public:
    // folder: where the command file is.
    explicit ReplyFile(QString folder);

    // The page took the line with this tag (its text as the command file
    // holds it). Nothing is written for the line last finished: the page
    // runs it again after "refresh page" and after a renderer restart.
    std::optional<ReplyFileError> taken(const QString& tag);
    // The page finished the line.
    std::optional<ReplyFileError> done(const QString& tag, const LineOutcome& outcome);

    QString path() const;

    // The JSON object of a reply, as it is written.
    static QByteArray runningJson(const QString& tag);
    static QByteArray doneJson(const QString& tag, const LineOutcome& outcome);

private:
    std::optional<ReplyFileError> write(const QByteArray& bytes);

    QString m_folder;
    std::optional<QString> m_lastDone;
};

// Whether a tag is one the command file's grammar allows: a plain decimal
// number (digits, at most one point, an exponent), not too long to be one.
bool isTagText(const QString& tag);

} // namespace vask
