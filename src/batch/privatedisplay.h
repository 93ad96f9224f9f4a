#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

// A virtual X display of the run's own, for drawing WebGL where there is no
// display: Qt's offscreen platform gives the engine no GL at all, and Mesa's
// surfaceless EGL has no window surface for Qt's EGL platforms (see
// docs/batch.md). Xvfb is started directly (no shell), listens on no TCP
// port, and accepts only the holder of a random cookie written to a file in
// a private folder. Works before any Qt application object exists, since
// the display must be known before the application connects to one.
class PrivateDisplay
{
public:
    PrivateDisplay();
    // Ends the server by its process id and removes the cookie.
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts the server with a screen of the given size and waits until it
    // takes clients; false, with error() saying why, when it cannot.
    bool start(const QSize& screen);
    void stop();
    // For a process about to end at once: removes the cookie, and leaves the
    // server to be ended by the kernel as this process ends. Ending it first
    // would close the display under the threads still connected to it, and
    // Xlib ends a process whose display went away with status 1.
    void endWithThisProcess();

    // Removes the cookie with async-signal-safe calls only, for a run ending
    // abruptly (a signal, a fatal error); the server ends with the process.
    static void endAbruptly();

    QString error() const { return m_error; }
    // ":N", and the authority file that holds the cookie, for DISPLAY and
    // XAUTHORITY.
    QString displayName() const { return m_display; }
    QString authorityFile() const;
    qint64 processId() const;

private:
    bool writeCookie();

    QTemporaryDir m_folder;
    QProcess m_server;
    QString m_display;
    QString m_error;
};
