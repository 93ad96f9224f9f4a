// The real window and page under measurement: Form1 made as main() makes it,
// driven through vaskScript and its buttons, with a recorder around the
// page's docmd that keeps what each run got and when it was drawn.
#pragma once

#include "errorreport.h"
#include "form1.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace vaskbench {

class RecordingReport : public ErrorReport
{
public:
    void show(const QString& message) override { messages << message; }
    QStringList messages;
};

// FNV-1a over UTF-16 units, the same as the recorder computes in the page.
quint32 fnv(const QString& s);

class Bench
{
public:
    // `query` is put on the page's URL (e.g. "poll=40" for the bench-only
    // poller); empty keeps the page the window loads itself.
    explicit Bench(const QString& query = QString());

    Form1& form() { return *m_form; }
    QStringList errors() const { return m_report.messages; }

    // `s` as a JavaScript string literal.
    static QString jsString(const QString& s);

    QVariant evaluate(const QString& js, int timeoutMs = 30000);
    QJsonValue evaluateJson(const QString& expression);
    QJsonObject state();

    // Sends through the window's own call and returns the tag it used, read
    // back from the output box where the window shows the line.
    QString send(const QString& script, double* sentAt = nullptr);

    // The recorder's runs since the last call.
    QJsonArray takeRuns();

    // The recorder's run of `tag` once the page has drawn after it; an empty
    // object when that takes longer than `timeoutMs`.
    QJsonObject drawnRun(const QString& tag, int timeoutMs, int stepMs);

    // Page clock minus host clock, from the round trip with the least delay,
    // and the page's own read of the command file timed alone.
    QJsonObject clockCheck();

private:
    RecordingReport m_report;
    std::unique_ptr<Form1> m_form;
};

// The longest gap between ticks of a 10 ms timer in the window's event loop:
// how long the window could not answer the user.
class StallMeter
{
public:
    StallMeter();
    double stop();

private:
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    double m_longest = 0;
};

} // namespace vaskbench
