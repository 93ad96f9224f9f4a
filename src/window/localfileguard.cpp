#include "localfileguard.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray schemeName = QByteArrayLiteral("vask");
const QString filesHost = QStringLiteral("files");

std::optional<QString> refusedKind(mode_t mode)
{
    if (S_ISREG(mode) || S_ISDIR(mode))
        return std::nullopt;
    if (S_ISFIFO(mode))
        return QStringLiteral(
            "it is a FIFO (named pipe), not a file: it may never finish arriving");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    return QStringLiteral("it is not a regular file");
}

const QString linkReason =
    QStringLiteral("it is a symbolic link; vask reads only a regular file there");

// What the page's scripts are taken for; anything else goes as plain bytes
// (the page reads molecule files as text or bytes itself).
QByteArray mimeType(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1).toLower();
    if (name.endsWith(QLatin1String(".htm")) || name.endsWith(QLatin1String(".html")))
        return QByteArrayLiteral("text/html");
    if (name.endsWith(QLatin1String(".js")))
        return QByteArrayLiteral("text/javascript");
    if (name.endsWith(QLatin1String(".css")))
        return QByteArrayLiteral("text/css");
    return QByteArrayLiteral("application/octet-stream");
}

// A FIFO or a device read as it comes, without blocking: the engine reads the
// reply on a thread of its own and waits for readyRead when nothing is there
// yet. Only for tests that turn the guard off.
class StreamReader : public QIODevice
{
public:
    StreamReader(int fd, QObject* parent)
        : QIODevice(parent)
        , m_fd(fd)
        , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        // Nothing is read before the descriptor is readable: a FIFO without a
        // writer reads as its end until then.
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            m_notifier->setEnabled(false);
            m_readable = true;
            emit readyRead();
        });
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~StreamReader() override
    {
        delete m_notifier;
        ::close(m_fd);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!m_readable)
            return 0;
        const ssize_t got = ::read(m_fd, data, size_t(maxSize));
        if (got > 0)
            return got;
        if (got == 0) {
            m_ended = true;
            return 0;
        }
        if (errno != EAGAIN && errno != EINTR)
            return -1;
        m_readable = false;
        QMetaObject::invokeMethod(m_notifier, "setEnabled", Qt::QueuedConnection,
                                  Q_ARG(bool, true));
        return 0;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd;
    QSocketNotifier* m_notifier;
    std::atomic<bool> m_readable = false;
    std::atomic<bool> m_ended = false;
};

// A regular file read to where it ends now, not to where it ended when the
// reply began. The engine ends a reply only when the device says atEnd()
// after a read, and QFile answers that from the size it saw at the start (the
// size the engine asked for the reply's length): a file cut shorter while it
// was read (a client rewriting vaskcmd.js in place, truncate then write, many
// times in a row) gave a read of 0 bytes that was never the end, and the
// engine waited for a readyRead that never came. The page's read then hung
// until its silence limit gave up on it (5 s), and every poke meanwhile only
// asked for one more read after it: the lost wake-up of a burst's last line.
class RegularFile : public QFile
{
public:
    using QFile::QFile;

    bool atEnd() const override { return m_ended || QFile::atEnd(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = QFile::readData(data, maxSize);
        if (got == 0 && maxSize > 0)
            m_ended = true;
        return got;
    }

private:
    std::atomic<bool> m_ended = false;
};

} // namespace

std::optional<QString> refusedLocalFile(const QString& path, bool isCommandFile)
{
    struct stat info;
    if (isCommandFile && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
        S_ISLNK(info.st_mode))
        return linkReason;
    // Followed through links: a link to a molecule file is fine to read.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return refusedKind(info.st_mode);
}

QString refusalScript(const QString& path, const QString& reason)
{
    const QJsonObject refusal{{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}};
    return QStringLiteral("window.vaskRefusedFile && window.vaskRefusedFile(%1)")
        .arg(QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact)));
}

void registerLocalFileScheme()
{
    QWebEngineUrlScheme scheme(schemeName);
    // A host, so that addresses in the page resolve against one another as
    // file: ones do, and the page's origin is vask://files.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local: the page's settings keep it from reading any remote address.
    // Secure, as file: is, so the page has what a secure context offers.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray localFileScheme()
{
    return schemeName;
}

QUrl localFileUrl(const QUrl& fileUrl)
{
    if (!fileUrl.isLocalFile())
        return fileUrl;
    QUrl url = fileUrl;
    url.setScheme(QString::fromLatin1(schemeName));
    url.setHost(filesHost);
    return url;
}

QUrl fileUrlOf(const QUrl& localUrl)
{
    if (localUrl.scheme() != QLatin1String(schemeName) || localUrl.host() != filesHost)
        return localUrl;
    QUrl url = localUrl;
    url.setScheme(QStringLiteral("file"));
    url.setHost(QString());
    return url;
}

LocalFileGuard::LocalFileGuard(Refused refused, Settings settings, QString commandFilePath,
                               QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_refused(std::move(refused))
    , m_settings(std::move(settings))
    , m_commandFilePath(std::move(commandFilePath))
{}

void LocalFileGuard::setPageFolder(const QString& folder)
{
    m_settingsPath = folder + QStringLiteral("/vaskhostsettings.js");
}

void LocalFileGuard::refuse(QWebEngineUrlRequestJob* job, const QString& path,
                            const QString& reason)
{
    // The page's read fails at once; the reason follows it.
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    if (m_refused)
        m_refused(path, reason);
}

void LocalFileGuard::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != QByteArrayLiteral("GET") || url.host() != filesHost) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == m_settingsPath && m_settings) {
        // The engine keeps a script it was given under the same address, for
        // as long as the renderer lives, and a reload would be told what the
        // load before it was (a restart's note, say). A 303 is never kept:
        // each load is sent to an address of its own.
        if (!url.hasQuery()) {
            QUrl once = url;
            once.setQuery(QStringLiteral("load=%1").arg(++m_settingsServed));
            job->redirect(once);
            return;
        }
        auto* settings = new QBuffer(job);
        settings->setData(m_settings().toUtf8());
        settings->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/javascript;charset=utf-8"), settings);
        return;
    }
    const bool isCommandFile = m_guarded && path == m_commandFilePath;
    // Judged by name first: a device is not even opened (opening some does
    // something), ...
    if (const auto reason = m_guarded ? refusedLocalFile(path, isCommandFile) : std::nullopt) {
        refuse(job, path, *reason);
        return;
    }
    if (url.hasQuery() && m_trajectories.serve(job, path, QUrlQuery(url)))
        return;
    // Not waiting for a FIFO's writer; not through a link to the command file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (isCommandFile ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (isCommandFile && errno == ELOOP)
            refuse(job, path, linkReason);
        else
            job->fail(errno == ENOENT || errno == ENOTDIR ? QWebEngineUrlRequestJob::UrlNotFound
                                                          : QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // ... then as opened: what is read is what is judged, whatever the name
    // led to a moment before.
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        refuse(job, path, QStringLiteral("it is a folder, not a file"));
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        if (const auto reason = refusedKind(info.st_mode); reason && m_guarded) {
            ::close(fd);
            refuse(job, path, *reason);
            return;
        }
        job->reply(mimeType(path), new StreamReader(fd, job));
        return;
    }
    if (const QUrlQuery query(url); query.hasQueryItem(QStringLiteral("map"))) {
        answerMap(job, fd, path, info, query.queryItemValue(QStringLiteral("box")));
        return;
    }
    // Read by the engine a piece at a time as the page takes it in.
    auto* file = new RegularFile(job);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    job->reply(mimeType(path), file);
}

void LocalFileGuard::answerMap(QWebEngineUrlRequestJob* job, int fd, const QString& path,
                               const struct stat& info, const QString& box)
{
    // The file is the thread's own, not the job's: the page may give the
    // read up (and the engine drop the job) before the map is read.
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    const qint64 size = info.st_size;
    const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // The answer is handed over on the application's thread, where the job
    // lives and is known to be there still or not.
    QThreadPool::globalInstance()->start(
        [store = m_volumes, file, path, size, modified, box, job = QPointer(job)] {
            QByteArray reply = vask::volumeResponse(*store, *file, path, size, modified, box);
            file->close();
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [job, reply = std::move(reply)]() mutable {
                    if (!job)
                        return;
                    auto* answer = new QBuffer(job);
                    answer->setData(std::move(reply));
                    answer->open(QIODevice::ReadOnly);
                    job->reply(QByteArrayLiteral("application/octet-stream"), answer);
                },
                Qt::QueuedConnection);
        });
}
