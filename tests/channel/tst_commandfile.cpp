#include "callline.h"
#include "commandfile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

class TestCommandFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void holdsOnlyTheLastLine();
    void writesUtf8WithCrLf();
    void relativeNameLandsInWorkingDirectory();
    void unwritableFileNamesPathAndReason_data();
    void unwritableFileNamesPathAndReason();

private:
    QTemporaryDir m_dir;
};

static QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void TestCommandFile::init()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
}

void TestCommandFile::holdsOnlyTheLastLine()
{
    const QString path = m_dir.filePath(u"vaskcmd.js"_qs);
    // A long line first, so that a later short one would leave a tail behind
    // if the file were not emptied.
    QVERIFY(!vask::writeCommandFile(path, vask::callLine(QString(5000, u'x'), u"0.1"_qs)));
    QString last;
    for (int i = 0; i < 200; ++i) {
        last = vask::callLine(u"spin on"_qs, QString::number(i) + u"e-05"_qs);
        QVERIFY(!vask::writeCommandFile(path, last));
    }
    QCOMPARE(readAll(path), last.toUtf8() + "\r\n");
}

void TestCommandFile::writesUtf8WithCrLf()
{
    const QString path = m_dir.filePath(u"vaskcmd.js"_qs);
    QVERIFY(!vask::writeCommandFile(path, u"docmd(\"echo é ☕\",0.5)"_qs));
    QCOMPARE(readAll(path), QByteArray("docmd(\"echo \xc3\xa9 \xe2\x98\x95\",0.5)\r\n"));
}

void TestCommandFile::relativeNameLandsInWorkingDirectory()
{
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const auto error = vask::writeCommandFile(QString::fromLatin1(vask::commandFileName), u"x"_qs);
    QDir::setCurrent(saved);
    QVERIFY(!error);
    QCOMPARE(readAll(m_dir.filePath(u"vaskcmd.js"_qs)), QByteArray("x\r\n"));
}

void TestCommandFile::unwritableFileNamesPathAndReason_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder in its place") << u"folder"_qs << u"Is a directory"_qs;
    QTest::newRow("folder does not exist") << u"missing"_qs << u"No such file or directory"_qs;
}

void TestCommandFile::unwritableFileNamesPathAndReason()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QString path = m_dir.filePath(u"vaskcmd.js"_qs);
    if (setup == u"folder")
        QVERIFY(QDir().mkdir(path));
    else
        path = m_dir.filePath(u"gone/vaskcmd.js"_qs);

    const auto error = vask::writeCommandFile(path, u"docmd(\"\",0.5)"_qs);
    QVERIFY(error);
    QCOMPARE(error->path, QDir::cleanPath(path));
    QCOMPARE(error->reason, reason);
    QCOMPARE(error->message(), u"Cannot write the command file %1: %2"_qs.arg(path, reason));
}

QTEST_GUILESS_MAIN(TestCommandFile)
#include "tst_commandfile.moc"
