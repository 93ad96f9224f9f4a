// A line written right after a burst of others, by another program, is
// answered on the host's pokes alone. The page's safety poll is off here, so
// a wake-up lost on the way (a change the watch never passed on, a read of
// the file that never ended) is a line never answered, and a read given up
// on the way shows in the page's count of failed reads.
#include "browserengine.h"
#include "callline.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "webbrowser.h"
#include "workfiles.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

enum class Writing { InPlace, Renamed };

// As another program writes the command file: in place is open with
// truncation, write, close (Python's open(…, "wb")); renamed is a new file
// put over the old one. Plain C calls, so nothing waits on Qt's event loop.
bool writeLine(Writing how, const QByteArray& line)
{
    const char* name = how == Writing::InPlace ? "vaskcmd.js" : "vaskcmd.js.new";
    FILE* file = std::fopen(name, "wb");
    if (!file)
        return false;
    const QByteArray data = line + "\r\n";
    const bool written =
        std::fwrite(data.constData(), 1, size_t(data.size()), file) == size_t(data.size());
    if (std::fclose(file) != 0 || !written)
        return false;
    return how == Writing::InPlace || std::rename(name, "vaskcmd.js") == 0;
}

QJsonObject readReply()
{
    return QJsonDocument::fromJson(readAll(u"vaskreply.json"_s)).object();
}

} // namespace

class TestBurst : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lastLineOfABurstIsAnswered_data();
    void lastLineOfABurstIsAnswered();

private:
    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
    int m_round = 0;
};

void TestBurst::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    writeText(u"ethanol.xyz"_s, kEthanol);
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));

    // The same page again, without its safety poll.
    QUrl url = m_form->WebBrowser2->url();
    url.setQuery(u"safetypoll=off"_s);
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    m_form->WebBrowser2->load(url);
    QVERIFY(loaded.wait(20000));
    QVERIFY(m_page.waitForState(
        [](const QVariantMap& s) { return !s.value(u"lastTag"_s).isNull(); }, 15000));
    QCOMPARE(m_page.evaluate(u"location.search"_s).toString(), u"?safetypoll=off"_s);
    QCOMPARE(m_page.run(u"load ethanol.xyz"_s).value(u"atoms"_s).toInt(), 9);
}

void TestBurst::cleanupTestCase()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestBurst::lastLineOfABurstIsAnswered_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<int>("writes");
    QTest::newRow("200 in place") << false << 200;
    QTest::newRow("1000 in place") << false << 1000;
    QTest::newRow("200 renamed") << true << 200;
}

void TestBurst::lastLineOfABurstIsAnswered()
{
    QFETCH(bool, renamed);
    QFETCH(int, writes);
    const Writing how = renamed ? Writing::Renamed : Writing::InPlace;
    // The race is between the engine reading the file and the writer
    // cutting it short, so one burst may miss it: several are written.
    for (int burst = 0; burst < 5; ++burst) {
        const int round = ++m_round;
        const int failedBefore = m_page.evaluate(u"window.vaskReadFailures"_s).toInt();
        const QString last = u"0.9%1"_s.arg(round, 2, 10, QChar(u'0'));
        std::atomic<bool> ok = true, finished = false;
        QEventLoop loop;
        // From a thread of its own, as from another program: the window
        // sees the changes while they are made.
        std::thread writer([&] {
            for (int i = 0; i < writes && ok; ++i) {
                ok = writeLine(
                    how, vask::callLine(
                             u"count elem O"_s,
                             u"0.1%1%2"_s.arg(round, 2, 10, QChar(u'0')).arg(i, 4, 10, QChar(u'0')))
                             .toUtf8());
            }
            ok = ok && writeLine(how, vask::callLine(u"count all"_s, last).toUtf8());
            finished = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The window's own event loop meanwhile, not a test's wait that
        // sleeps between looks: the host takes each change as it comes.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        writer.join();
        QVERIFY(finished);
        QVERIFY(ok);

        const bool answered = QTest::qWaitFor(
            [&] {
                const QJsonObject reply = readReply();
                return reply.value(u"tag"_s).toString() == last &&
                       reply.value(u"state"_s).toString() == u"done"_s;
            },
            30000);
        QVERIFY2(answered,
                 qPrintable(u"burst %1: no reply for the last line %2; the reply file "
                            "holds %3"_s.arg(burst)
                                .arg(last, QString::fromUtf8(readAll(u"vaskreply.json"_s)))));
        // It is the last line's answer, not an earlier line's.
        QCOMPARE(readReply().value(u"reports"_s).toArray()[0][u"value"_s].toInt(-1), 9);
        // A read that stalled and was given up is a wake-up lost for as long.
        QCOMPARE(m_page.evaluate(u"window.vaskReadFailures"_s).toInt(), failedBefore);
    }
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestBurst test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_burst.moc"
