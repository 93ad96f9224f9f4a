#include "replyfile.h"
#include "writeall.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// The longest tag text taken; the host's are at most a dozen characters.
constexpr qsizetype maxTagChars = 64;

QByteArray jsonString(const QString& text)
{
    // A one-element array is the smallest document Qt encodes a string in.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString ReplyFileError::message() const
{
    return u"Cannot write the reply file %1: %2"_s.arg(path, reason);
}

bool isTagText(const QString& tag)
{
    static const QRegularExpression number(
        u"^(?:(?:0|[1-9][0-9]*)(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"_s);
    return tag.size() <= maxTagChars && number.match(tag).hasMatch();
}

ReplyFile::ReplyFile(QString folder)
    : m_folder(std::move(folder))
{}

QString ReplyFile::path() const
{
    return QDir(m_folder).absoluteFilePath(QString::fromLatin1(replyFileName));
}

QByteArray ReplyFile::runningJson(const QString& tag)
{
    return "{\"tag\":" + jsonString(tag) + ",\"state\":\"running\"}\n";
}

QByteArray ReplyFile::doneJson(const QString& tag, const LineOutcome& outcome)
{
    return "{\"tag\":" + jsonString(tag) +
           ",\"state\":\"done\",\"ok\":" + (outcome.ok ? "true" : "false") +
           ",\"status\":" + jsonString(outcome.status) +
           ",\"reports\":" + (outcome.reportsJson.isEmpty() ? "[]" : outcome.reportsJson) + "}\n";
}

std::optional<ReplyFileError> ReplyFile::taken(const QString& tag)
{
    if (tag == m_lastDone)
        return std::nullopt;
    return write(runningJson(tag));
}

std::optional<ReplyFileError> ReplyFile::done(const QString& tag, const LineOutcome& outcome)
{
    if (tag == m_lastDone)
        return std::nullopt;
    m_lastDone = tag;
    return write(doneJson(tag, outcome));
}

std::optional<ReplyFileError> ReplyFile::write(const QByteArray& bytes)
{
    const QString name = QString::fromLatin1(replyFileName);
    const auto failure = [this](QString reason) {
        return ReplyFileError{path(), std::move(reason)};
    };
    const int folder =
        ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return failure(qt_error_string(errno));
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });

    // A rename would replace a link or a FIFO itself rather than write
    // through it, but one there was put there by someone: it is refused, so
    // the user hears of it instead of finding it gone.
    struct stat info;
    if (::fstatat(folder, replyFileName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode))
            return failure(notARegularFile(name, info.st_mode));
    } else if (errno != ENOENT) {
        return failure(qt_error_string(errno));
    }

    QByteArray temporary;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temporary = "." + QByteArray(replyFileName) + ".vask-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
        out = ::openat(folder, temporary.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST)
            return failure(qt_error_string(errno));
    }
    if (out < 0)
        return failure(qt_error_string(EEXIST));
    int error = writeAll(out, bytes.constData(), bytes.size());
    // Some file systems report a failed write only when the file is closed.
    if (::close(out) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::renameat(folder, temporary.constData(), folder, replyFileName) != 0)
        error = errno;
    if (error) {
        ::unlinkat(folder, temporary.constData(), 0);
        return failure(error == EISDIR ? notARegularFile(name, S_IFDIR) : qt_error_string(error));
    }
    return std::nullopt;
}

} // namespace vask
