#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vask {
class StructureFetcher;
}

// What the page asks of the host to fetch a structure by its code (the
// page reads no remote address): the host downloads it into the cache and
// answers with the cached file's path, which the page reads as it reads
// local files. Reached through the web channel as vaskFetch.
class ViewerFetch : public QObject
{
    Q_OBJECT

public:
    // fetcher: not owned, outlives this.
    explicit ViewerFetch(vask::StructureFetcher& fetcher, QObject* parent = nullptr);

    // id: the page's own number for the request, given back with every
    // signal about it. code: as the user typed it (checked by the fetcher).
    Q_INVOKABLE void fetch(int id, const QString& code);

signals:
    // Numbers as doubles: the channel carries JSON.
    void progressed(int id, double bytes, double elapsedMs);
    // { ok, path, bytes, cached } or { ok: false, error }.
    void finished(int id, const QVariantMap& result);

private:
    vask::StructureFetcher& m_fetcher;
};
