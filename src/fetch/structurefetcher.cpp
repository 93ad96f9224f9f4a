/*
 * Runs a fetch as a chain of event-loop callbacks: start answers from the cache or sends the
 * request, take moves arriving bytes into the cache entry, and ended commits the entry or works
 * out why the download failed. Trouble along the way goes through giveUp, which stores a reason
 * and aborts the reply, so that ended reports it. All paths meet in finish, which emits the one
 * result and schedules deletion. StructureFetcher supplies the network manager, cache and settings
 * its fetches share.
 */
#include "structurefetcher.h"

#include "archiveaddress.h"
#include "fetchwords.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// Progress is told at most this often.
constexpr qint64 progressEveryMs = 200;
// Chains of redirects longer than this are not followed.
constexpr int maxRedirects = 5;

} // namespace

// The cache and the network manager are held by reference, so both must stay alive while the fetch
// runs.
StructureFetch::StructureFetch(QNetworkAccessManager& network, const StructureCache& cache,
                               const QString& urlTemplate, const QString& code, int silenceMs,
                               QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_code(code)
    , m_silenceMs(silenceMs)
{
    // Started here, so the reported time includes the wait for the queued start.
    m_clock.start();
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this,
            [this] { giveUp(u"no data arrived for %1 s"_s.arg(m_silenceMs / 1000.0)); });
    // After the caller connected to finished.
    QMetaObject::invokeMethod(
        this, [this, &network, urlTemplate] { start(network, urlTemplate); }, Qt::QueuedConnection);
}

StructureFetch::~StructureFetch()
{
    if (m_reply) {
        // abort can emit finished at once, which would call ended on an object being destroyed;
        // the connections have to go first.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QString StructureFetch::failure(const QString& reason) const
{
    return u"cannot fetch %1: %2"_s.arg(m_code, reason);
}

void StructureFetch::start(QNetworkAccessManager& network, const QString& urlTemplate)
{
    // Comes before the cache and the network are touched, since the code becomes part of a file
    // name and an address.
    const auto code = archiveCode(m_code);
    if (!code) {
        QString shown = m_code.left(20);
        if (shown.size() < m_code.size())
            shown += u'…';
        finish({m_code, {}, 0, false, notACodeMessage(shown)});
        return;
    }
    // Lower case from here on, so 3AID and 3aid share one cached file.
    m_code = *code;
    // Asked before the address is built, so a kept structure opens even when the template is
    // unusable.
    if (const auto kept = m_cache.find(m_code)) {
        finish({m_code, *kept, QFileInfo(*kept).size(), true, {}});
        return;
    }
    const auto url = archiveUrl(urlTemplate, m_code);
    if (const auto* reason = std::get_if<QString>(&url)) {
        finish({m_code, {}, 0, false, failure(*reason)});
        return;
    }
    // Made before the request, so a folder that cannot be written to is reported without any
    // download.
    auto entry = m_cache.begin(m_code);
    if (const auto* reason = std::get_if<QString>(&entry)) {
        finish({m_code, {}, 0, false, failure(*reason)});
        return;
    }
    m_entry = std::move(std::get<std::unique_ptr<CacheEntryWrite>>(entry));
    QNetworkRequest request(std::get<QUrl>(url));
    // Every redirect is looked at (allowedRedirect) before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // The bytes as the server keeps them: the cache holds the .gz itself.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = network.get(request);
    // Under this policy the reply waits for redirectAllowed before it goes on to the new address.
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (allowedRedirect(to))
            emit m_reply->redirectAllowed();
        else
            giveUp(u"the server sent the download on to an address that is not HTTPS"_s);
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &StructureFetch::take);
    connect(m_reply, &QNetworkReply::finished, this, &StructureFetch::ended);
    m_silence.start(m_silenceMs);
}

void StructureFetch::take()
{
    // Once a reason is stored, further bytes are unwanted, and abort closes the reply, which then
    // cannot be read.
    if (!m_reply || m_done || !m_givenUp.isEmpty() || !m_reply->isOpen())
        return;
    // Gives 0 while there is no HTTP status.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error page is not kept; finished says what the status means.
    if (status >= 300) {
        // The body is read and dropped, yet it still shows that the server is alive, so the
        // silence timer starts again.
        m_reply->readAll();
        m_silence.start(m_silenceMs);
        return;
    }
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    m_silence.start(m_silenceMs);
    // Tested before writing, so the temporary file never passes the limit. These are compressed
    // bytes; commit applies the same limit to the unpacked text.
    if (m_entry->written() + bytes.size() > maxFileBytes) {
        giveUp(u"it is larger than %1 MB, the most the viewer reads"_s.arg(maxFileBytes / 1000000));
        return;
    }
    if (const auto error = m_entry->write(bytes.constData(), bytes.size())) {
        giveUp(
            u"it could not be written to the cache folder %1 (%2)"_s.arg(m_cache.folder(), *error));
        return;
    }
    const qint64 now = m_clock.elapsed();
    // The first bytes are reported at once because of the -1. After a report at 40 ms, bytes at
    // 180 ms are not reported (140 ms later), but bytes at 250 ms are.
    if (m_lastProgress < 0 || now - m_lastProgress >= progressEveryMs) {
        m_lastProgress = now;
        emit progressed(m_entry->written(), now);
    }
}

void StructureFetch::ended()
{
    if (m_done || !m_reply)
        return;
    // Picks up bytes still waiting in the reply. This read can itself give up, over the size or a
    // failed write, which is why m_givenUp is tested further down.
    take();
    if (m_done)
        return;
    m_silence.stop();
    // Error and status must be read before the reply is let go.
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_reply->deleteLater();
    m_reply.clear();
    // Comes before the network error, because an abort would show there as a cancelled operation
    // and hide the real reason.
    if (!m_givenUp.isEmpty()) {
        finish({m_code, {}, 0, false, failure(m_givenUp)});
        return;
    }
    if (status >= 300 || (error != QNetworkReply::NoError && status == 0)) {
        finish({m_code, {}, 0, false, failure(downloadProblem(error, status))});
        return;
    }
    // A good status with an error, such as 200 and a connection closed halfway, means an
    // incomplete body, so it must not reach commit.
    if (error != QNetworkReply::NoError) {
        finish({m_code, {}, 0, false, failure(downloadProblem(error, status))});
        return;
    }
    auto kept = m_cache.commit(*m_entry);
    // Closes the folder descriptor; the temporary file was already renamed or removed by commit.
    m_entry.reset();
    if (const auto* reason = std::get_if<QString>(&kept)) {
        finish({m_code, {}, 0, false, failure(*reason)});
        return;
    }
    const auto& file = std::get<KeptFile>(kept);
    finish({m_code, file.path, file.bytes, false, {}});
}

// The first reason wins. abort can run ended and finish before it returns, so the reason is stored
// beforehand and callers return straight after this call.
void StructureFetch::giveUp(const QString& reason)
{
    if (m_done || !m_givenUp.isEmpty())
        return;
    m_givenUp = reason;
    m_silence.stop();
    if (m_reply)
        m_reply->abort(); // finished follows, and ends the fetch with the reason
    else
        finish({m_code, {}, 0, false, failure(reason)});
}

void StructureFetch::finish(FetchResult result)
{
    if (m_done)
        return;
    // Set before the signal, so a slot that leads back here cannot cause a second report.
    m_done = true;
    // Removes an unfinished temporary file before listeners hear of the result.
    m_entry.reset();
    emit finished(result);
    // Deferred, because callers further up the stack are still running in this object.
    deleteLater();
}

StructureFetcher::StructureFetcher(StructureCache cache, QString urlTemplate, int silenceMs,
                                   QObject* parent)
    : QObject(parent)
    , m_cache(std::move(cache))
    , m_urlTemplate(std::move(urlTemplate))
    , m_silenceMs(silenceMs)
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are the fetch's to follow or refuse.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

StructureFetcher::~StructureFetcher() = default;

QString StructureFetcher::urlTemplateFromEnvironment()
{
    const QString given = qEnvironmentVariable("VASK_PDB_URL");
    // A variable that is set but empty counts as unset.
    return given.isEmpty() ? defaultArchiveTemplate() : given;
}

StructureFetch* StructureFetcher::fetch(const QString& code)
{
    // The fetch deletes itself after finished, so the returned pointer must not be used beyond
    // that; the parent covers fetches still running when the fetcher goes.
    return new StructureFetch(*m_network, m_cache, m_urlTemplate, code, m_silenceMs, this);
}

} // namespace vask
