// The script box as a command line, with a history of 1,000 scripts and a
// 100,000-atom structure shown: Ctrl+Space from the key to the word
// completed or the list painted (the page asked for its words each time), and
// Ctrl+Up/Ctrl+Down from the key to the script in the box.
//   vaskbench cmdline --big FILE --out F [--runs N]
#include "commandline.h"
#include "harness.h"
#include "historyfile.h"
#include "scenario.h"
#include "scriptbox.h"
#include "stats.h"
#include "steps.h"
#include "util.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace vaskbench {

namespace {

// When a widget first paints after the clock was started.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget* widget, const QElapsedTimer& clock)
        : m_widget(widget)
        , m_clock(clock)
    {
        widget->installEventFilter(this);
    }
    ~PaintWatch() override { m_widget->removeEventFilter(this); }
    double at = -1;
    // Paints before the completion was made (the cursor blinks) do not count.
    bool armed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && armed && at < 0)
            at = double(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    QWidget* m_widget;
    const QElapsedTimer& m_clock;
};

// Ctrl+Space after `typed`, `runs` times: the time from the key to the
// completion painted in the box, or the list of candidates painted, with
// what the box then held and whether the list opened.
QJsonObject timedCompletion(Form1& form, const QString& typed, int runs)
{
    std::vector<double> times;
    QString result;
    bool listed = false;
    QAbstractItemView* popup = form.commandLine()->completer()->popup();
    for (int i = 0; i < runs; ++i) {
        popup->hide();
        form.Text1->setText(typed);
        form.Text1->moveCursor(QTextCursor::End);
        QTest::qWait(50); // the box painted as typed
        QSignalSpy done(form.commandLine(), &CommandLine::completed);
        QElapsedTimer clock;
        PaintWatch box(form.Text1->viewport(), clock);
        PaintWatch list(popup->viewport(), clock);
        const QMetaObject::Connection arming =
            QObject::connect(form.commandLine(), &CommandLine::completed, [&] {
                box.armed = true;
                list.armed = true;
            });
        clock.start();
        QTest::keyClick(form.Text1, Qt::Key_Space, Qt::ControlModifier);
        if (done.isEmpty() && !done.wait(10000))
            die(u"Ctrl+Space after '%1' never completed"_qs.arg(typed));
        listed = popup->isVisible();
        PaintWatch& shown = listed ? list : box;
        if (!QTest::qWaitFor([&] { return shown.at >= 0; }, 10000))
            die(u"Ctrl+Space after '%1' was never painted"_qs.arg(typed));
        QObject::disconnect(arming);
        times.push_back(shown.at);
        result = form.Text1->text();
    }
    popup->hide();
    return {{u"typed"_qs, typed},
            {u"result"_qs, result},
            {u"listed"_qs, listed},
            {u"ms"_qs, toJson(stats(times))}};
}

QJsonObject runCmdline(const ScenarioArgs& args)
{
    const QString big = QFileInfo(args.option(u"--big"_qs)).absoluteFilePath();
    const QString runsText = args.option(u"--runs"_qs);
    const int runs = runsText.isEmpty() ? 21 : runsText.toInt();
    if (!QFileInfo(big).isFile())
        die(u"cmdline needs --big FILE"_qs);

    // A history of its own: bench/run keeps the user's out of reach.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qunsetenv("VASK_NO_HISTORY");
    QStringList earlier;
    for (int i = 0; i < 1000; ++i)
        earlier << u"select site%1 byres (protein within %2 of resi %1)\r\nshow stick site%1"_qs
                       .arg(i)
                       .arg(3 + i % 5);
    const QString error = vask::HistoryFile(vask::HistoryFile::defaultPath()).save(earlier);
    if (!error.isEmpty())
        die(error);

    Bench bench;
    Form1& form = bench.form();
    if (form.commandLine()->history().entries().size() != 1000)
        die(u"the window did not read the history of 1,000 scripts"_qs);
    pause(2000);
    QJsonObject out;
    const int atoms = atomsOf(big);
    out[u"atoms"_qs] = atoms;
    out[u"history"_qs] = int(form.commandLine()->history().entries().size());
    out[u"load"_qs] = timedLoad(bench, big, atoms);
    // A name made with select, among those the page gives.
    bench.drawnRun(bench.send(u"select pocket resi 10-20"_qs), 60000, 5);

    QJsonArray completions;
    const QString bigName = QFileInfo(big).fileName();
    completions.append(timedCompletion(form, u"sel"_qs, runs));
    completions.append(timedCompletion(form, u"color yel"_qs, runs));
    completions.append(timedCompletion(form, u"zoom poc"_qs, runs));
    completions.append(timedCompletion(form, u"load "_qs + bigName.left(5), runs));
    out[u"completions"_qs] = completions;

    // Walking the whole history back and forth, a key at a time.
    std::vector<double> back, forth;
    form.Text1->setText(u"typed"_qs);
    form.Text1->moveCursor(QTextCursor::End);
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form.Text1, Qt::Key_Up, Qt::ControlModifier);
        back.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const QString oldest = form.Text1->text();
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form.Text1, Qt::Key_Down, Qt::ControlModifier);
        forth.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    if (oldest != earlier.first() || form.Text1->text() != u"typed"_qs)
        die(u"the walk through the history did not reach its ends"_qs);
    // And to the box painted with it, for a stretch of the walk.
    std::vector<double> painted;
    for (int i = 0; i < 60; ++i) {
        QTest::qWait(30);
        QElapsedTimer clock;
        PaintWatch box(form.Text1->viewport(), clock);
        box.armed = true;
        clock.start();
        QTest::keyClick(form.Text1, Qt::Key_Up, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return box.at >= 0; }, 10000))
            die(u"a recalled script was never painted"_qs);
        painted.push_back(box.at);
    }
    out[u"recallPainted"_qs] = toJson(stats(painted));
    out[u"recallBack"_qs] = toJson(stats(back));
    out[u"recallForth"_qs] = toJson(stats(forth));
    out[u"errors"_qs] = QJsonArray::fromStringList(bench.errors());
    return out;
}

const bool registered = registerScenario(
    {u"cmdline"_qs, u"--big FILE [--runs N]"_qs, Scenario::Setup::Window, runCmdline});

} // namespace

} // namespace vaskbench
