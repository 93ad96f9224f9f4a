#include "trajectoryrequests.h"

#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

void answer(QWebEngineUrlRequestJob* job, const QByteArray& bytes, const QByteArray& type)
{
    auto* body = new QBuffer(job);
    body->setData(bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(type, body);
}

} // namespace

bool TrajectoryRequests::serve(QWebEngineUrlRequestJob* job, const QString& path,
                               const QUrlQuery& query)
{
    if (!vask::isTrajectoryName(path))
        return false;
    if (query.hasQueryItem(QStringLiteral("frame"))) {
        bool ok = false;
        const qint64 index = query.queryItemValue(QStringLiteral("frame")).toLongLong(&ok);
        answer(job, m_server.frame(path, ok ? index : -1),
               QByteArrayLiteral("application/octet-stream"));
        return true;
    }
    if (!query.hasQueryItem(QStringLiteral("index")))
        return false;
    // A page gone before the frames are found leaves no job to answer.
    QPointer<QWebEngineUrlRequestJob> waiting(job);
    QtConcurrent::run([path] {
        return std::make_shared<vask::OpenedTrajectory>(vask::openTrajectory(path));
    }).then(this, [this, waiting, path](std::shared_ptr<vask::OpenedTrajectory> opened) {
        const QByteArray described = m_server.keep(path, std::move(*opened));
        if (waiting)
            answer(waiting, described, QByteArrayLiteral("application/json"));
    });
    return true;
}
