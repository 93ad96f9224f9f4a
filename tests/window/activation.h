#pragma once

#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>

// Makes the window the active one and waits until it is. Xvfb has no window
// manager: activation is a request the X server answers with a focus event.
// Once, under ctest -j4 on a loaded machine, QTest's 5 s wait for it ran out;
// it was not seen again (alone, loaded, and beside other test programs taking
// the focus on the same display), so which of the two causes it was is not
// known: an event that came late, or another program's window taking the
// focus first. Waiting longer, and asking again each second, meets both.
inline bool activate(QWidget* window, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        window->activateWindow();
        if (QTest::qWaitFor([window] { return window->isActiveWindow(); }, 1000))
            return true;
    }
    return false;
}
