/*
 * Runs an Xvfb server of the program's own, given a random cookie in a temporary folder, and
 * clears both away afterwards. start writes the cookie, launches the server and waits for it to
 * name its display number. The cookie's paths are also kept in a file-wide record, so that a
 * signal handler can delete them without touching the object. stop waits for the server to end,
 * while endWithThisProcess leaves it running until the process is gone.
 */
#include "privatedisplay.h"

#include "xauthority.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Spent separately on launching and on waiting for the display number, so start can block for
// nearly twice this.
constexpr int startLimitMs = 10000;

// What a signal handler needs to remove the cookie, kept as plain data: only
// async-signal-safe calls are made with it.
struct Leftovers
{
    char cookie[4096] = {};
    char folder[4096] = {};
};
// One record for the whole process: a second display's start would overwrite the first one's
// paths. An empty path means there is nothing to remove.
Leftovers leftovers;

void copyPath(char (&to)[4096], const QByteArray& from)
{
    const size_t n = std::min<size_t>(size_t(from.size()), sizeof to - 1);
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

// With the default action restored, the raised signal ends the process, so whoever started it sees
// a death by that signal.
void endOnSignal(int signal)
{
    PrivateDisplay::endAbruptly();
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void PrivateDisplay::endAbruptly()
{
    // The server is not signalled here: it is told to end by the kernel as
    // this process ends (see endWithThisProcess for why not before).
    if (leftovers.cookie[0])
        ::unlink(leftovers.cookie);
    // Comes after the unlink, since rmdir removes only an empty folder.
    if (leftovers.folder[0])
        ::rmdir(leftovers.folder);
    leftovers.cookie[0] = '\0';
    leftovers.folder[0] = '\0';
}

PrivateDisplay::PrivateDisplay()
    : m_folder(QDir::tempPath() + QStringLiteral("/vask-display-XXXXXX"))
{}

PrivateDisplay::~PrivateDisplay()
{
    stop();
}

QString PrivateDisplay::authorityFile() const
{
    return m_folder.filePath(QStringLiteral("Xauthority"));
}

qint64 PrivateDisplay::processId() const
{
    return m_server.processId();
}

bool PrivateDisplay::writeCookie()
{
    // QTemporaryDir makes the folder readable by its owner only.
    quint32 words[4];
    // Four 32-bit words make a 16-byte cookie.
    QRandomGenerator::system()->fillRange(words);
    const QByteArray cookie(reinterpret_cast<const char*>(words), sizeof words);
    QFile file(authorityFile());
    // NewOnly refuses a file that already exists, and the flush brings write errors out here,
    // before the server is given the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(vask::xauthorityEntry(cookie)) < 0 || !file.flush()) {
        m_error = QStringLiteral("the private display's cookie could not be written to %1 (%2)")
                      .arg(authorityFile(), file.errorString());
        return false;
    }
    return true;
}

bool PrivateDisplay::start(const QSize& screen)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) {
        m_error = QStringLiteral("there is no display, and Xvfb, which vask starts for a run "
                                 "without one, is not installed (Debian package xvfb)");
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no private folder could be made in %1 for the display's "
                                 "cookie (%2)")
                      .arg(QDir::tempPath(), m_folder.errorString());
        return false;
    }
    if (!writeCookie())
        return false;
    copyPath(leftovers.cookie, QFile::encodeName(authorityFile()));
    copyPath(leftovers.folder, QFile::encodeName(m_folder.path()));

    m_server.setProgram(server);
    // -displayfd 1: the server picks a free display number and writes it to
    // its standard output once it takes clients.
    m_server.setArguments(
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
         QStringLiteral("tcp"), QStringLiteral("-auth"), authorityFile(), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.setStandardInputFile(QProcess::nullDevice());
    // The server ends with vask however vask ends, a crash included.
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec. Linux sends the signal when the thread that forked
    // ends, so start must be called from a thread that lasts as long as the display is needed.
    m_server.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // vask ended before the request was made.
        if (::getppid() != parent)
            ::raise(SIGTERM);
    });
    m_server.start(QIODevice::ReadOnly);
    if (!m_server.waitForStarted(startLimitMs)) {
        m_error = QStringLiteral("the private display (Xvfb) could not be started");
        return false;
    }
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, endOnSignal);

    QByteArray said;
    const QDeadlineTimer deadline(startLimitMs);
    // The number can arrive in pieces, so only the line break marks it complete: "1" and then "2"
    // with a line break is display 12.
    while (!said.contains('\n') && !deadline.hasExpired() &&
           m_server.state() == QProcess::Running) {
        if (m_server.waitForReadyRead(int(deadline.remainingTime())))
            said += m_server.readAllStandardOutput();
    }
    said += m_server.readAllStandardOutput();
    bool ok = false;
    const int number = said.trimmed().toInt(&ok);
    if (!said.contains('\n') || !ok) {
        // The state is read before stop, which would end the server and make a timeout look like
        // an early exit.
        m_error = m_server.state() == QProcess::Running
                      ? QStringLiteral("the private display (Xvfb) did not get ready within %1 s")
                            .arg(startLimitMs / 1000)
                      : QStringLiteral("the private display (Xvfb) ended as it started (exit "
                                       "code %1)")
                            .arg(m_server.exitCode());
        stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

// For a caller about to leave through _Exit, which runs no destructors. Once the folder is gone,
// endAbruptly has only the record left to clear.
void PrivateDisplay::endWithThisProcess()
{
    if (m_folder.isValid())
        m_folder.remove();
    endAbruptly();
}

// Can block for about three seconds if the server ignores the request to end. It may run twice: a
// failed start calls it, and the destructor does so again.
void PrivateDisplay::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        // By its process id: QProcess signals the one process it started.
        m_server.terminate();
        if (!m_server.waitForFinished(2000)) {
            m_server.kill();
            m_server.waitForFinished(1000);
        }
    }
    if (m_folder.isValid())
        m_folder.remove();
    leftovers.cookie[0] = '\0';
    leftovers.folder[0] = '\0';
}
