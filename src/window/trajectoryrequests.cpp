#include "trajectoryrequests.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

void answer(QWebEngineUrlRequestJob* job, const QByteArray& bytes, const QByteArray& type)
{
    auto* body = new QBuffer(job);
    body->setData(bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(type, body);
}

} // namespace

TrajectoryRequests::TrajectoryRequests(QObject* parent)
    : QObject(parent)
{
    // The thread walking the file only stores how far it is; this thread
    // reads that on a clock, so nothing is sent from there and no signal
    // goes out per frame.
    m_tick.setInterval(kIndexingEveryMs);
    connect(&m_tick, &QTimer::timeout, this, &TrajectoryRequests::tell);
}

int TrajectoryRequests::Indexing::percent() const
{
    const qint64 whole = total.load(std::memory_order_relaxed);
    const qint64 part = std::min(done.load(std::memory_order_relaxed), whole);
    return whole > 0 ? int(part * 100 / whole) : 0;
}

void TrajectoryRequests::tell()
{
    for (const auto& each : m_indexing)
        emit indexing(each->file, each->open, each->percent());
}

bool TrajectoryRequests::serve(QWebEngineUrlRequestJob* job, const QString& path,
                               const QUrlQuery& query)
{
    if (!vask::isTrajectoryName(path))
        return false;
    if (query.hasQueryItem(QStringLiteral("frame"))) {
        bool ok = false;
        const qint64 index = query.queryItemValue(QStringLiteral("frame")).toLongLong(&ok);
        if (m_server.holds(path)) {
            answer(job, m_server.frame(path, ok ? index : -1),
                   QByteArrayLiteral("application/octet-stream"));
            return true;
        }
        // Closed to make room for others: opened again on a thread, as a
        // first open is, so that walking a long file holds up no window.
        QPointer<QWebEngineUrlRequestJob> waiting(job);
        QtConcurrent::run(
            [path] { return std::make_shared<vask::OpenedTrajectory>(vask::openTrajectory(path)); })
            .then(this, [this, waiting, path,
                         index = ok ? index : -1](std::shared_ptr<vask::OpenedTrajectory> opened) {
                const QByteArray bytes = m_server.frame(path, index, std::move(*opened));
                if (waiting)
                    answer(waiting, bytes, QByteArrayLiteral("application/octet-stream"));
            });
        return true;
    }
    if (!query.hasQueryItem(QStringLiteral("index")))
        return false;
    auto indexing = std::make_shared<Indexing>();
    indexing->file = QFileInfo(path).fileName();
    indexing->open = query.queryItemValue(QStringLiteral("index")).toInt();
    m_indexing.push_back(indexing);
    emit this->indexing(indexing->file, indexing->open, 0);
    if (!m_tick.isActive())
        m_tick.start();
    // A page gone before the frames are found leaves no job to answer.
    QPointer<QWebEngineUrlRequestJob> waiting(job);
    QtConcurrent::run([path, indexing] {
        return std::make_shared<vask::OpenedTrajectory>(
            vask::openTrajectory(path, [&indexing](qint64 done, qint64 total) {
                indexing->total.store(total, std::memory_order_relaxed);
                indexing->done.store(done, std::memory_order_relaxed);
            }));
    }).then(this, [this, waiting, path, indexing](std::shared_ptr<vask::OpenedTrajectory> opened) {
        std::erase(m_indexing, indexing);
        if (m_indexing.empty())
            m_tick.stop();
        const QByteArray described = m_server.keep(path, std::move(*opened));
        if (waiting)
            answer(waiting, described, QByteArrayLiteral("application/json"));
    });
    return true;
}
