#pragma once

#include "form1.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QDebug>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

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

// The page of one window as the engine tests drive it: what they ask of it,
// its state, and scripts sent as the user sends them.
class PageSession
{
public:
    // answerMs: how long an answer is waited for; noisy: say when none came
    // (tests that ask a dying page on purpose stay quiet).
    PageSession(std::unique_ptr<Form1>& form, int answerMs, bool noisy)
        : m_form(form)
        , m_answerMs(answerMs)
        , m_noisy(noisy)
    {}

    // Makes a new window and shows it; true once its page has loaded and
    // run the start-up line. The page is not asked for its state while it
    // still loads: that holds the load up by seconds.
    bool open(ErrorReport* report)
    {
        // Gone first: a window made while the old one still stands would
        // find the working folder held, and work through a folder of its own.
        m_form.reset();
        m_form = std::make_unique<Form1>(report);
        QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
        m_form->show();
        if (!QTest::qWaitForWindowExposed(m_form.get())) {
            qWarning("the window was never shown");
            return false;
        }
        if (!loaded.wait(20000)) {
            qWarning("the page never finished loading");
            return false;
        }
        return waitForState(
            [](const QVariantMap& s) { return !s.value(QStringLiteral("lastTag")).isNull(); },
            15000);
    }

    QVariant evaluate(const QString& script) const
    {
        bool answered = false;
        const QVariant result = evaluateInPage(m_form->WebBrowser2, script, m_answerMs, &answered);
        if (!answered && m_noisy)
            qWarning("no answer from the page to %s", qPrintable(script));
        return result;
    }

    QVariantMap state() const
    {
        return evaluate(QStringLiteral("window.vaskState ? vaskState() : null")).toMap();
    }

    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs) const
    {
        QVariantMap last;
        const bool reached = waitForPageState([this] { return state(); }, done, timeoutMs, last);
        if (!reached)
            qWarning() << "page state stayed" << last << "at" << m_form->WebBrowser2->url()
                       << "renderer" << m_form->WebBrowser2->renderProcessPid();
        return reached;
    }

    // Types the script into the script box, presses "execute" and waits
    // until the page has run it.
    QVariantMap run(const QString& script, int timeoutMs = 30000) const
    {
        const QVariant before = state().value(QStringLiteral("lastTag"));
        m_form->Text1->setText(script);
        QTest::mouseClick(m_form->Command6, Qt::LeftButton);
        if (!waitForState(
                [&](const QVariantMap& s) {
                    return s.value(QStringLiteral("lastTag")) != before &&
                           !s.value(QStringLiteral("busy")).toBool();
                },
                timeoutMs))
            qWarning("%s did not finish", qPrintable(script));
        return state();
    }

private:
    std::unique_ptr<Form1>& m_form;
    int m_answerMs;
    bool m_noisy;
};
