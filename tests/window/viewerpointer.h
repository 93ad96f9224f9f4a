#pragma once

#include "form1.h"
#include "webbrowser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QTest>
#include <QWindow>

// The pointer of the engine tests, as a user's: events go to the window the
// page is drawn in (Qt Quick's web view, a QWindow of its own inside the
// browser widget), through Qt's own handling of window-system events.
// Points are in the viewer's own coordinates, which are the page's CSS
// pixels. Kept in this one place, so that another viewer route changes only
// this.
class ViewerPointer
{
public:
    explicit ViewerPointer(Form1* form)
        : m_form(form)
    {}

    void press(QPoint at) { QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(at)); }
    void release(QPoint at) { QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(at)); }
    void move(QPoint at) { QTest::mouseMove(window(), inWindow(at)); }
    // Comes to rest at `at` from a pixel away, as a moving pointer does: the
    // engine takes the first move into the view as the entry alone.
    void arrive(QPoint at)
    {
        move(at + QPoint(1, 0));
        move(at);
    }
    void click(QPoint at)
    {
        move(at);
        press(at);
        release(at);
    }
    // Pressed at `from`, moved in steps to `to` with the button held, released there.
    void drag(QPoint from, QPoint to, int steps = 8)
    {
        move(from);
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to);
    }
    // Out of the viewer, over the window's buttons: the viewer's window is
    // told the pointer left it, as the window system tells it.
    void moveOutside()
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window(), &leave);
        QTest::mouseMove(m_form->windowHandle(), QPoint(4, 4));
    }

private:
    QWindow* window() const { return m_form->WebBrowser2->viewerWindow(); }
    QPoint inWindow(QPoint at) const { return at; }

    Form1* m_form;
};
