/*
 * Starts a fetcher job for each request and relays the job's signals under the caller's id, so
 * that answers to different requests can be told apart.
 */
#include "viewerfetch.h"

#include "structurefetcher.h"

using namespace Qt::StringLiterals;

ViewerFetch::ViewerFetch(vask::StructureFetcher& fetcher, QObject* parent)
    : QObject(parent)
    , m_fetcher(fetcher)
{}

void ViewerFetch::fetch(int id, const QString& code)
{
    vask::StructureFetch* job = m_fetcher.fetch(code);
    // With this as the context object, the relay ends when this is destroyed, even if the job
    // lives on.
    connect(job, &vask::StructureFetch::progressed, this, [this, id](qint64 bytes, qint64 ms) {
        emit progressed(id, double(bytes), double(ms));
    });
    connect(job, &vask::StructureFetch::finished, this, [this, id](const vask::FetchResult& r) {
        if (!r.ok()) {
            emit finished(id, {{u"ok"_s, false}, {u"error"_s, r.error}});
            return;
        }
        emit finished(id, {{u"ok"_s, true},
                           {u"path"_s, r.path},
                           {u"bytes"_s, double(r.bytes)},
                           {u"cached"_s, r.cached}});
    });
}
