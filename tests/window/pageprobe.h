#pragma once

#include <QTest>
#include <QVariant>
#include "webbrowser.h"

#include <functional>
#include <memory>

// What the engine tests ask of the page itself.

// The value of `script` in the page, or nothing when the page does not answer
// within `timeoutMs`. A dead renderer may answer only when its page is
// destroyed, long after this call, so the answer must not live on its stack.
inline QVariant evaluateInPage(WebBrowser* browser, const QString& script, int timeoutMs,
                               bool* answered = nullptr)
{
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    browser->runJavaScript(script, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    const bool done = QTest::qWaitFor([&] { return answer->done; }, timeoutMs);
    if (answered)
        *answered = done;
    return done ? answer->value : QVariant();
}

// Polls the page's own report of its viewer until `done` holds; `last` gets
// what it said last, for the message when it never does.
inline bool waitForPageState(const std::function<QVariantMap()>& state,
                             const std::function<bool(const QVariantMap&)>& done, int timeoutMs,
                             QVariantMap& last)
{
    return QTest::qWaitFor(
        [&] {
            last = state();
            return !last.isEmpty() && done(last);
        },
        timeoutMs);
}
