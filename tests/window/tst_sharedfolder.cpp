// A window started in a folder another window already works in, in the real
// browser engine: the folder's command file stays the other's, and this
// window works through one of its own, with the working folder's files.
#include "browserengine.h"
#include "callline.h"
#include "commandfile.h"
#include "commandfolder.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "webbrowser.h"
#include "workfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

class TestSharedFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsOnItsOwnCommandFileAndSaysSo();
    void folderLinesAreNotRun();
    void ownLinesUseTheWorkingFolder();
    void refreshedPageKeepsToItsOwnFile();

private:
    QString ownCommandFile() const
    {
        return QUrl(m_page.evaluate(u"window.vaskCommandFile.url"_s).toString()).path();
    }

    QTemporaryDir m_workDir;
    // Stands for the window that was there first.
    std::optional<vask::CommandFolder> m_first;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    PageSession m_page{m_form, 10000, true};
    QString m_ownFolder;
};

void TestSharedFolder::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    writeText(u"ethanol.xyz"_s, kEthanol);
    m_first.emplace(vask::CommandFolder::claim(QDir::currentPath(), QDir::tempPath()));
    QVERIFY(m_first->takesWorkFolder());
    // What the first window last wrote there.
    QVERIFY(!vask::writeCommandFile(u"vaskcmd.js"_s, u"docmd(\"\",0.25)"_s));
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(m_page.state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestSharedFolder::cleanupTestCase()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
    // Its own folder goes with it.
    QVERIFY(!m_ownFolder.isEmpty());
    QVERIFY(!QFileInfo::exists(m_ownFolder));
}

void TestSharedFolder::startsOnItsOwnCommandFileAndSaysSo()
{
    const QString own = ownCommandFile();
    m_ownFolder = QFileInfo(own).absolutePath();
    QVERIFY(m_ownFolder != QDir::currentPath());
    QCOMPARE(QFileInfo(own).fileName(), u"vaskcmd.js"_s);
    // The start-up line went there, and was answered there.
    QCOMPARE(readAll(own).left(9), QByteArray("docmd(\"\","));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(m_ownFolder).filePath(u"vaskreply.json"_s)),
                             15000);
    QCOMPARE(readAll(u"vaskcmd.js"_s), QByteArray("docmd(\"\",0.25)\r\n"));
    QVERIFY(!QFileInfo::exists(u"vaskreply.json"_s));
    // The strip says which file it leaves alone, and where its own lines go.
    const QString status = m_page.state().value(u"status"_s).toString();
    QVERIFY2(status.contains(QDir::current().absoluteFilePath(u"vaskcmd.js"_s)),
             qPrintable(status));
    QVERIFY2(status.contains(own), qPrintable(status));
}

void TestSharedFolder::folderLinesAreNotRun()
{
    // A program writes the folder's command file; the poll that would pick
    // up a missed change runs every few seconds, so the window's own line
    // waits for two of them to have passed before it is sent.
    QVERIFY(!vask::writeCommandFile(u"vaskcmd.js"_s, u"docmd(\"load ethanol.xyz\",0.5)"_s));
    const QVariant readsBefore = m_page.evaluate(u"window.vaskReads"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_page.evaluate(u"window.vaskReads"_s).toInt() >= readsBefore.toInt() + 2, 30000);
    const QVariantMap after = m_page.run(u"count all"_s);
    QCOMPARE(after.value(u"status"_s).toString(), u"0 atoms"_s);
    const QVariantList trace = m_page.evaluate(u"window.vaskTrace.map(e => e.tag)"_s).toList();
    QVERIFY(!trace.contains(QVariant(0.5)));
    QVERIFY(!QFileInfo::exists(u"vaskreply.json"_s));
}

void TestSharedFolder::ownLinesUseTheWorkingFolder()
{
    // Relative names are the working folder's, for reading and writing.
    const QVariantMap state = m_page.run(u"load ethanol.xyz\npng shot.png 64 48"_s);
    QVERIFY2(!state.value(u"failed"_s).toBool(), qPrintable(state.value(u"status"_s).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(u"shot.png"_s).size() > 0, 15000);
    QVERIFY(!QFileInfo::exists(QDir(m_ownFolder).filePath(u"shot.png"_s)));
    // The reply of that line is this window's own.
    const QJsonObject reply =
        QJsonDocument::fromJson(readAll(QDir(m_ownFolder).filePath(u"vaskreply.json"_s))).object();
    QCOMPARE(reply.value(u"state"_s).toString(), u"done"_s);
    QVERIFY(reply.value(u"ok"_s).toBool());
    QVERIFY(!QFileInfo::exists(u"vaskreply.json"_s));
    QCOMPARE(readAll(u"vaskcmd.js"_s), QByteArray("docmd(\"load ethanol.xyz\",0.5)\r\n"));
}

void TestSharedFolder::refreshedPageKeepsToItsOwnFile()
{
    const QString own = ownCommandFile();
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    QVERIFY(m_page.waitForState(
        [](const QVariantMap& s) { return !s.value(u"lastTag"_s).isNull(); }, 15000));
    QCOMPARE(ownCommandFile(), own);
    // The fresh page ran its last line again, and says it again until the
    // next command.
    QVERIFY2(m_page.state().value(u"status"_s).toString().contains(own),
             qPrintable(m_page.state().value(u"status"_s).toString()));
    const QVariantMap state = m_page.run(u"count all"_s);
    QCOMPARE(state.value(u"status"_s).toString(), u"9 atoms"_s);
    QVERIFY(!QFileInfo::exists(u"vaskreply.json"_s));
}

int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestSharedFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedfolder.moc"
