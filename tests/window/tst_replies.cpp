// The reply file through the whole road, in the real browser engine: a line
// from the script box or the command file, the page running it, the web
// channel, and vaskreply.json beside the command file.
//
// One window for all the tests (see tst_restore.cpp for why); the renderer
// is killed only by the last.
#include "browserengine.h"
#include "callline.h"
#include "commandfile.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "viewerreplies.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

QJsonObject readReply()
{
    return QJsonDocument::fromJson(readAll(u"vaskreply.json"_s)).object();
}

// The tag of the line the command file holds, as written there.
QString commandTag()
{
    const QByteArray line = readAll(u"vaskcmd.js"_s).trimmed();
    const qsizetype comma = line.lastIndexOf(',');
    return comma < 0 ? QString() : QString::fromLatin1(line.mid(comma + 1).chopped(1));
}

ino_t inodeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startUpLineIsAnswered();
    void executedLineAnswersWithValuesAndTheError();
    void replacedLineGetsNoReply();
    void refreshPageAnswersNothingAgain();
    void otherFilesOfTheFolderAreNoReasonToRead();
    void commandFileRenamedIntoPlaceIsRead();
    void whatStandsThereIsRefused_data();
    void whatStandsThereIsRefused();
    void lineRunningWhenTheRendererDiedFails();

private:
    // Presses "execute" with the script and waits for the reply that is
    // done for the line it wrote.
    QJsonObject execute(const QString& script, int timeoutMs = 30000);
    bool waitForReply(const QString& tag, int timeoutMs);
    QVariantMap state() { return m_page.state(); }

    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
    QStringList m_taken;
    QStringList m_done;
};

bool TestReplies::waitForReply(const QString& tag, int timeoutMs)
{
    const bool seen = QTest::qWaitFor(
        [&] {
            const QJsonObject reply = readReply();
            return reply.value(u"tag"_s).toString() == tag &&
                   reply.value(u"state"_s).toString() == u"done"_s;
        },
        timeoutMs);
    if (!seen)
        qWarning() << "no reply for" << tag << "; the reply file holds"
                   << readAll(u"vaskreply.json"_s);
    return seen;
}

QJsonObject TestReplies::execute(const QString& script, int timeoutMs)
{
    m_form->Text1->setText(script);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    const QString tag = commandTag();
    if (!waitForReply(tag, timeoutMs))
        return {};
    return readReply();
}

void TestReplies::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
    auto* replies = m_form->findChild<ViewerReplies*>();
    QVERIFY(replies);
    connect(replies, &ViewerReplies::lineTaken, this,
            [this](const QString& tag) { m_taken << tag; });
    connect(replies, &ViewerReplies::lineDone, this, [this](const QString& tag) { m_done << tag; });
}

void TestReplies::cleanupTestCase()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestReplies::startUpLineIsAnswered()
{
    // The window wrote the empty start-up line before the page loaded.
    const QString tag = commandTag();
    QVERIFY(!tag.isEmpty());
    QVERIFY(waitForReply(tag, 15000));
    const QJsonObject reply = readReply();
    QCOMPARE(reply.value(u"ok"_s).toBool(false), true);
    QCOMPARE(reply.value(u"reports"_s).toArray(), QJsonArray());
}

void TestReplies::executedLineAnswersWithValuesAndTheError()
{
    const QString ligandAtom = u"ligand and name O1"_s;
    const QString aspartate = u"chain A and resi 25 and name OD1"_s;
    const QString script =
        u"load protease.pdb\ncount ligand; measure %1, %2\n"
        "png pocket.png 320 200; frobnicate; count all"_s.arg(ligandAtom, aspartate);
    const QJsonObject reply = execute(script);
    QCOMPARE(reply.value(u"ok"_s).toBool(true), false);
    const QJsonArray reports = reply.value(u"reports"_s).toArray();
    QStringList statements;
    for (const QJsonValue& e : reports)
        statements << e[u"statement"_s].toString();
    // The line breaks of the box end statements, as in the strip; nothing
    // after the failed statement ran.
    QCOMPARE(statements, (QStringList{u"load protease.pdb"_s, u"count ligand"_s,
                                      u"measure %1, %2"_s.arg(ligandAtom, aspartate),
                                      u"png pocket.png 320 200"_s, u"frobnicate"_s}));
    QCOMPARE(reply.value(u"status"_s).toString(), state().value(u"status"_s).toString());

    // The count, as the page's own list of the ligand's atoms has it.
    const int ligand = m_page.evaluate(u"vaskInspect('ligand').length"_s).toInt();
    QVERIFY(ligand > 0);
    QCOMPARE(reports[1][u"value"_s].toInt(-1), ligand);
    QCOMPARE(reports[1][u"text"_s].toString(), u"%1 atoms"_s.arg(ligand));

    // The distance, from the two atoms' coordinates.
    const auto at = [this](const QString& sel) {
        const QVariantMap a = m_page.evaluate(u"vaskInspect('%1')[0]"_s.arg(sel)).toMap();
        return std::array<double, 3>{a[u"x"_s].toDouble(), a[u"y"_s].toDouble(),
                                     a[u"z"_s].toDouble()};
    };
    const auto p = at(ligandAtom), q = at(aspartate);
    const double distance =
        std::sqrt(std::pow(p[0] - q[0], 2) + std::pow(p[1] - q[1], 2) + std::pow(p[2] - q[2], 2));
    QVERIFY(distance > 0);
    QVERIFY(std::abs(reports[2][u"value"_s][u"distance"_s].toDouble() - distance) < 1e-9);

    // The picture, as it is on disk.
    const QJsonObject picture = reports[3][u"value"_s].toObject();
    QCOMPARE(picture.value(u"file"_s).toString(), u"pocket.png"_s);
    QCOMPARE(picture.value(u"bytes"_s).toInteger(), QFileInfo(u"pocket.png"_s).size());
    const QImage image(u"pocket.png"_s, "PNG");
    QCOMPARE(image.size(), QSize(320, 200));
    QCOMPARE(picture.value(u"width"_s).toInt(), 320);
    QCOMPARE(picture.value(u"height"_s).toInt(), 200);

    // The failure's reason, without "error:".
    QCOMPARE(reports[4][u"error"_s].toString(),
             u"'frobnicate' is not a command (help lists them all)"_s);
    QVERIFY(!reports[4].toObject().contains(u"value"_s));
    for (int i = 0; i < 4; ++i)
        QVERIFY2(!reports[i].toObject().contains(u"error"_s), qPrintable(statements[i]));
}

void TestReplies::replacedLineGetsNoReply()
{
    const QString first = u"0.3330001"_s, second = u"0.3330002"_s;
    m_taken.clear();
    // Written one after the other, with nothing in between that lets the
    // window poke the page.
    QVERIFY(!vask::writeCommandFile(u"vaskcmd.js"_s, vask::callLine(u"count all"_s, first)));
    QVERIFY(!vask::writeCommandFile(u"vaskcmd.js"_s, vask::callLine(u"count none"_s, second)));
    QVERIFY(waitForReply(second, 15000));
    QCOMPARE(readReply().value(u"reports"_s).toArray()[0][u"value"_s].toInt(-1), 0);
    QVERIFY2(!m_taken.contains(first), qPrintable(m_taken.join(u' ')));
    QVERIFY(m_taken.contains(second));
}

void TestReplies::refreshPageAnswersNothingAgain()
{
    const QJsonObject reply = execute(u"count ligand"_s);
    QVERIFY(!reply.isEmpty());
    const QByteArray before = readAll(u"vaskreply.json"_s);
    const ino_t inode = inodeOf(u"vaskreply.json"_s);
    m_done.clear();
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    // The fresh page ran the last line again (it told the host so), and the
    // reply file was not written anew.
    QVERIFY(QTest::qWaitFor([&] { return m_done.contains(commandTag()); }, 15000));
    QCOMPARE(readAll(u"vaskreply.json"_s), before);
    QCOMPARE(inodeOf(u"vaskreply.json"_s), inode);
}

void TestReplies::otherFilesOfTheFolderAreNoReasonToRead()
{
    // Each reply is a file renamed into this folder; a read of the command
    // file for each would hold up the next line's. The page reads it every
    // few seconds anyway, so one read may fall in here.
    QVERIFY(!execute(u"count none"_s).isEmpty());
    const int before = m_page.evaluate(u"window.vaskReads"_s).toInt();
    for (int i = 0; i < 20; ++i) {
        QFile other(u"other-%1.txt"_s.arg(i));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("x");
        other.close();
        QVERIFY(QFile::rename(other.fileName(), u"renamed-%1.txt"_s.arg(i)));
        QTest::qWait(20);
    }
    const int after = m_page.evaluate(u"window.vaskReads"_s).toInt();
    QVERIFY2(after - before <= 1, qPrintable(u"%1 reads"_s.arg(after - before)));
    for (int i = 0; i < 20; ++i)
        QVERIFY(QFile::remove(u"renamed-%1.txt"_s.arg(i)));
}

void TestReplies::commandFileRenamedIntoPlaceIsRead()
{
    // Another writer that writes a new file and renames it over the old one.
    const QString tag = u"0.5550001"_s;
    QFile next(u"vaskcmd.js.new"_s);
    QVERIFY(next.open(QIODevice::WriteOnly));
    next.write(vask::callLine(u"count ligand"_s, tag).toUtf8() + "\r\n");
    next.close();
    QVERIFY(::rename("vaskcmd.js.new", "vaskcmd.js") == 0);
    QVERIFY(waitForReply(tag, 15000));
    // And the new file's own rewrites in place after that.
    QVERIFY(!execute(u"count none"_s).isEmpty());
}

void TestReplies::whatStandsThereIsRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("what");
    QTest::newRow("symbolic link") << u"symlink"_s << u"a symbolic link"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"a FIFO (named pipe)"_s;
    QTest::newRow("folder") << u"folder"_s << u"a folder"_s;
}

void TestReplies::whatStandsThereIsRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, what);
    const QString path = QDir::current().absoluteFilePath(u"vaskreply.json"_s);
    const QByteArray precious = "someone else's file\n";
    QFile::remove(path);
    if (setup == u"symlink") {
        QFile target(u"precious.txt"_s);
        QVERIFY(target.open(QIODevice::WriteOnly));
        QCOMPARE(target.write(precious), precious.size());
        target.close();
        QVERIFY(QFile::link(u"precious.txt"_s, path));
    } else if (setup == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    m_done.clear();
    m_form->Text1->setText(u"count ligand"_s);
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    const QString tag = commandTag();
    const QString message = u"error: Cannot write the reply file %1: vaskreply.json is %2; vask "
                            "writes only a regular file there"_s.arg(path, what);
    QVERIFY(m_page.waitForState(
        [&](const QVariantMap& s) { return s.value(u"status"_s).toString().contains(message); },
        15000));
    QVERIFY(m_done.contains(tag));
    // What stood there is as it was; the viewer goes on.
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    if (setup == u"symlink") {
        QVERIFY(S_ISLNK(info.st_mode));
        QCOMPARE(readAll(u"precious.txt"_s), precious);
        QFile::remove(u"precious.txt"_s);
    } else if (setup == u"fifo") {
        QVERIFY(S_ISFIFO(info.st_mode));
    } else {
        QVERIFY(S_ISDIR(info.st_mode));
        QVERIFY(QDir().rmdir(path));
    }
    QFile::remove(path);
    const QJsonObject after = execute(u"count none"_s);
    QCOMPARE(after.value(u"ok"_s).toBool(false), true);
}

void TestReplies::lineRunningWhenTheRendererDiedFails()
{
    QVERIFY(!execute(u"load protease.pdb"_s).isEmpty());
    QStringList slow;
    for (int i = 0; i < 19000; ++i)
        slow << u"count all within 9 of all"_s;
    m_form->Text1->setText(slow.join(u';'));
    QTest::mouseClick(m_form->Command6, Qt::LeftButton);
    const QString tag = commandTag();
    QVERIFY(QTest::qWaitFor([&] { return readReply().value(u"tag"_s).toString() == tag; }, 15000));
    QCOMPARE(readReply().value(u"state"_s).toString(), u"running"_s);
    QVERIFY(m_page.waitForState([](const QVariantMap& s) { return s[u"busy"_s].toBool(); }, 15000));

    m_taken.clear();
    const qint64 pid = m_form->WebBrowser2->renderProcessPid();
    QVERIFY(pid > 0);
    QSignalSpy ended(m_form->WebBrowser2, &WebBrowser::rendererTerminated);
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0 && ended.wait(10000));
    QVERIFY(waitForReply(tag, 30000));
    const QJsonObject reply = readReply();
    QCOMPARE(reply.value(u"ok"_s).toBool(true), false);
    const QJsonArray reports = reply.value(u"reports"_s).toArray();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0][u"error"_s].toString(), u"the viewer restarted while it ran"_s);
    // The replay of what was shown told the host of no line of its own.
    QVERIFY2(m_taken.isEmpty(), qPrintable(m_taken.join(u' ')));
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestReplies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replies.moc"
