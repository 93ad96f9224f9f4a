#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>
#include <optional>

// Why the page must not read this local file, or nothing if it may. A FIFO
// with no writer blocks the engine's file reading for the whole page (every
// later read waits behind it, the command file's too), and a device such as
// /dev/zero never ends; both are refused before the engine opens them.
// A folder or a missing file is left to the page, which says so itself.
// isCommandFile: the command file is read only as itself, never through a
// symbolic link (vask refuses to write through one, so the link's target is
// not a line vask wrote).
std::optional<QString> refusedLocalFile(const QString& path, bool isCommandFile = false);

// The page's read of a refused file fails at once; this script tells the
// page why (as JSON, so any path stays a string).
QString refusalScript(const QString& path, const QString& reason);

// Applies refusedLocalFile to every file: request of a page and blocks what
// it refuses; refused(path, reason) is told of each, so the page can say why.
// commandFilePath: the absolute path of the command file.
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using Refused = std::function<void(const QString& path, const QString& reason)>;
    LocalFileGuard(Refused refused, QString commandFilePath, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Refused m_refused;
    QString m_commandFilePath;
};
