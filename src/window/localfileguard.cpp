#include "localfileguard.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <sys/stat.h>

std::optional<QString> refusedLocalFile(const QString& path, bool isCommandFile)
{
    struct stat info;
    if (isCommandFile && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
        S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link; vask reads only a regular file there");
    // Followed through links: a link to a molecule file is fine to read.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return std::nullopt;
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral(
            "it is a FIFO (named pipe), not a file: it may never finish arriving");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("it is a device, not a file");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("it is a socket, not a file");
    return QStringLiteral("it is not a regular file");
}

QString refusalScript(const QString& path, const QString& reason)
{
    const QJsonObject refusal{{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}};
    return QStringLiteral("window.vaskRefusedFile && window.vaskRefusedFile(%1)")
        .arg(QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact)));
}

LocalFileGuard::LocalFileGuard(Refused refused, QString commandFilePath, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_refused(std::move(refused))
    , m_commandFilePath(std::move(commandFilePath))
{}

void LocalFileGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    if (const auto reason = refusedLocalFile(path, path == m_commandFilePath)) {
        info.block(true);
        if (m_refused)
            m_refused(path, *reason);
    }
}
