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
std::optional<QString> refusedLocalFile(const QString& path);

// Applies refusedLocalFile to every file: request of a page and blocks what
// it refuses; refused(path, reason) is told of each, so the page can say why.
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using Refused = std::function<void(const QString& path, const QString& reason)>;
    explicit LocalFileGuard(Refused refused, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Refused m_refused;
};
