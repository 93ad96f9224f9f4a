#pragma once

#include "trajectoryserver.h"

#include <QObject>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <memory>
#include <vector>

class QWebEngineUrlRequestJob;

// The page's reads of a trajectory's frames, through the program's own
// scheme: the trajectory's address with ?index=K opens it (K: the page's
// count of its opens, so that no answer kept by the engine is taken for a
// fresh one) and answers its description as JSON once its frames are found,
// on a thread of its own; ?frame=N&index=K answers frame N (from 0) as
// binary (see TrajectoryServer). While frames are being found, how far it
// has gone is told by indexing(), on the page's web channel.
class TrajectoryRequests : public QObject
{
    Q_OBJECT

public:
    explicit TrajectoryRequests(QObject* parent = nullptr);

    // Whether the request is one of these (a trajectory's address with such
    // a query); answered if so.
    bool serve(QWebEngineUrlRequestJob* job, const QString& path, const QUrlQuery& query);

    static constexpr int kIndexingEveryMs = 100;

signals:
    // The open K of `file` (its name) has gone through `percent` of the
    // file: once as it starts, then every kIndexingEveryMs until it is
    // answered.
    void indexing(const QString& file, int open, int percent);

private:
    // One open under way, shared with the thread that walks the file.
    struct Indexing
    {
        QString file;
        int open = 0;
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        int percent() const;
    };

    void tell();

    vask::TrajectoryServer m_server;
    std::vector<std::shared_ptr<Indexing>> m_indexing;
    QTimer m_tick;
};
