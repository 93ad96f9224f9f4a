#pragma once

#include "form1.h"
#include "webbrowser.h"

#include <QPoint>
#include <QTest>
#include <QWindow>

// The pointer of the engine tests, as a user's: events go to the window and
// Qt hands them to whatever stands under the pointer in the viewer (on the
// widget route the engine's own child widget, WebBrowser2->focusProxy()).
// Points are in the viewer's own coordinates, which are the page's CSS
// pixels. Kept in this one place, for a viewer that is a QWindow of its own.
class ViewerPointer
{
public:
    explicit ViewerPointer(Form1* form)
        : m_form(form)
    {}

    void press(QPoint at) { QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(at)); }
    void release(QPoint at) { QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(at)); }
    void move(QPoint at) { QTest::mouseMove(window(), inWindow(at)); }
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
    // A point of the window outside the viewer.
    void moveOutside() { QTest::mouseMove(window(), QPoint(4, 4)); }

private:
    QWindow* window() const { return m_form->windowHandle(); }
    QPoint inWindow(QPoint at) const { return m_form->WebBrowser2->mapTo(m_form, at); }

    Form1* m_form;
};
