#pragma once

#include "trajectoryrequests.h"

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "volumefile.h"

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

// Why the page must not read this local file, or nothing if it may. A FIFO
// with no writer never finishes arriving (in a plain browser it holds up
// every later read of the page, the command file's too), and a device such as
// /dev/zero never ends; both are refused before anything reads them.
// A folder or a missing file is left to the caller.
// isCommandFile: the command file is read only as itself, never through a
// symbolic link (vask refuses to write through one, so the link's target is
// not a line vask wrote).
std::optional<QString> refusedLocalFile(const QString& path, bool isCommandFile = false);

// The page's read of a refused file fails at once; this script tells the
// page why (as JSON, so any path stays a string).
QString refusalScript(const QString& path, const QString& reason);

// The page and every file it reads (its scripts, the command file, molecule
// and script files) reach the engine through the program's own URL scheme:
// vask://files followed by the file's absolute path. The host opens each file
// itself, so what the page may read is decided here, on the file as opened,
// and no read depends on the engine's own rules for file: pages (which grant
// access to each renderer process anew). Registered before the application
// object exists (configureBrowserEngine).
void registerLocalFileScheme();
QByteArray localFileScheme();
// The scheme's address of a local file: URL (query and fragment kept);
// anything else as it is.
QUrl localFileUrl(const QUrl& fileUrl);
// The other way round: a local file: URL for an address of the scheme.
QUrl fileUrlOf(const QUrl& localUrl);

// Serves the scheme's requests. Each file is opened without waiting (a FIFO
// cannot hold the host up) and checked as opened, and refused by
// refusedLocalFile's rules, or as a folder; refused(path, reason) is told of
// each refusal, so the page can say why. Files are streamed as they are,
// byte for byte, whatever their size: the most the page reads is the page's
// own limit. commandFilePath: the absolute path of the command file.
//
// A file's address with the query ?map (and &box=six numbers, the corners of
// a box in Å) is answered with the map the file holds, read here, as the
// page's maps take it (volumefile.h): the page reads no map itself. A map is
// read on a thread of its own, so a big one does not hold the window up.
//
// One address is the host's own: vaskhostsettings.js beside the page is
// answered with settings(), the script that tells the page what the host
// knows (see page/vaskhostsettings.js). The engine's own way of running such
// a script first, a view's user scripts, now and then did not reach the page
// of a window made after renderer deaths: the page then looked for the
// command file beside itself, found none, and no reopening mended it.
class LocalFileGuard : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using Refused = std::function<void(const QString& path, const QString& reason)>;
    using Settings = std::function<QString()>;
    LocalFileGuard(Refused refused, Settings settings, QString commandFilePath,
                   QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // The page's folder, where the settings' address is.
    void setPageFolder(const QString& folder);
    // The trajectories the page opens, and word of how far their opening is.
    TrajectoryRequests* trajectories() { return &m_trajectories; }

    // For tests: off, nothing is refused, and a FIFO or a device is read as
    // it comes, as a plain browser would, to see what the page does then.
    void setGuarded(bool on) { m_guarded = on; }

private:
    void refuse(QWebEngineUrlRequestJob* job, const QString& path, const QString& reason);
    // Answers the page's ask for the map in the file opened as fd.
    void answerMap(QWebEngineUrlRequestJob* job, int fd, const QString& path,
                   const struct stat& info, const QString& box);

    Refused m_refused;
    Settings m_settings;
    QString m_commandFilePath;
    QString m_settingsPath;
    quint64 m_settingsServed = 0;
    bool m_guarded = true;
    // Shared with the threads that read maps, which may outlive the guard.
    std::shared_ptr<vask::VolumeStore> m_volumes = std::make_shared<vask::VolumeStore>();
    // A trajectory's address with a query is a frame of it, or its opening.
    TrajectoryRequests m_trajectories;
};
