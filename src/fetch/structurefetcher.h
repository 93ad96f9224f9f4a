#pragma once

#include "structurecache.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace vask {

// How a fetch ended: the cached file on success, else the error in plain
// words naming the code (`cannot fetch 3aid: …`).
struct FetchResult
{
    QString code; // as asked for when it was refused, else in lower case
    QString path;
    qint64 bytes = 0;
    bool cached = false; // found in the cache, nothing downloaded
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// One fetch: from the cache when the code is there, else downloaded into
// it. Reports once through finished, always after the caller had the
// chance to connect; deletes itself after that.
class StructureFetch : public QObject
{
    Q_OBJECT

public:
    StructureFetch(QNetworkAccessManager& network, const StructureCache& cache,
                   const QString& urlTemplate, const QString& code, int silenceMs,
                   QObject* parent = nullptr);
    ~StructureFetch() override;

signals:
    // Bytes arrived so far, and how long the fetch has taken.
    void progressed(qint64 bytes, qint64 elapsedMs);
    void finished(const vask::FetchResult& result);

private:
    void start(QNetworkAccessManager& network, const QString& urlTemplate);
    void take();
    void ended();
    void giveUp(const QString& reason);
    void finish(FetchResult result);
    QString failure(const QString& reason) const;

    const StructureCache& m_cache;
    QString m_code;
    int m_silenceMs;
    std::unique_ptr<CacheEntryWrite> m_entry;
    QPointer<QNetworkReply> m_reply;
    QTimer m_silence;
    QElapsedTimer m_clock;
    qint64 m_lastProgress = -1;
    QString m_givenUp;
    bool m_done = false;
};

// Structures of the wwPDB archive by their code, as compressed mmCIF, kept
// in the cache. No widgets: the window's channel object (ViewerFetch) and
// the tests drive it.
class StructureFetcher : public QObject
{
    Q_OBJECT

public:
    // A download that gets no bytes for this long is given up.
    static constexpr int defaultSilenceMs = 15000;

    // urlTemplate: an address with {code} in it (see archiveUrl).
    StructureFetcher(StructureCache cache, QString urlTemplate, int silenceMs = defaultSilenceMs,
                     QObject* parent = nullptr);
    ~StructureFetcher() override;

    // VASK_PDB_URL where it is set, else defaultArchiveTemplate().
    static QString urlTemplateFromEnvironment();

    // code: as the user typed it; checked before anything else is done.
    StructureFetch* fetch(const QString& code);

    const StructureCache& cache() const { return m_cache; }

private:
    StructureCache m_cache;
    QString m_urlTemplate;
    int m_silenceMs;
    QNetworkAccessManager* m_network;
};

} // namespace vask
