// The script sent for files given to the program or dropped on its window:
// plain text, checked without a window.
#include "openfiles.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestOpenFiles : public QObject
{
    Q_OBJECT

private slots:
    void namedFiles_data();
    void namedFiles();
    void droppedUrls_data();
    void droppedUrls();
};

void TestOpenFiles::namedFiles_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("addAll");
    QTest::addColumn<QString>("script");

    QTest::newRow("none") << QStringList() << false << QString();
    QTest::newRow("one replaces") << QStringList{u"/w/3aid.pdb"_s} << false
                                  << u"load \"/w/3aid.pdb\""_s;
    QTest::newRow("the rest are added")
        << QStringList{u"/w/a.pdb"_s, u"/w/b.xyz"_s, u"/w/c.sdf"_s} << false
        << u"load \"/w/a.pdb\"; load \"/w/b.xyz\" add; load \"/w/c.sdf\" add"_s;
    QTest::newRow("all added") << QStringList{u"/w/a.pdb"_s, u"/w/b.xyz"_s} << true
                               << u"load \"/w/a.pdb\" add; load \"/w/b.xyz\" add"_s;
    // In double quotes a ; is part of the name, and so are spaces; the call
    // line escapes backslashes on its own.
    QTest::newRow("; spaces and backslash stay in the name")
        << QStringList{u"/w/my mols/a;b.pdb"_s, u"/w/back\\slash.xyz"_s} << false
        << u"load \"/w/my mols/a;b.pdb\"; load \"/w/back\\slash.xyz\" add"_s;
    QTest::newRow("a session runs as its script, the files after it are added")
        << QStringList{u"/w/a.pdb"_s, u"/w/my pocket.VSK"_s, u"/w/b.xyz"_s} << false
        << u"load \"/w/a.pdb\"; script \"/w/my pocket.VSK\"; load \"/w/b.xyz\" add"_s;
    // vask top.gro md.xtc: the frames go onto the molecule, not beside it.
    QTest::newRow("a trajectory goes onto the molecule before it")
        << QStringList{u"/w/top.gro"_s, u"/w/md.xtc"_s} << false
        << u"load \"/w/top.gro\"; load \"/w/md.xtc\""_s;
    QTest::newRow("trajectories never added, whatever their case")
        << QStringList{u"/w/top.gro"_s, u"/w/md.XTC"_s, u"/w/b.pdb"_s, u"/w/run.dcd"_s} << true
        << u"load \"/w/top.gro\" add; load \"/w/md.XTC\"; load \"/w/b.pdb\" add; load \"/w/run.dcd\""_s;
    QTest::newRow("a session alone, even when adding")
        << QStringList{u"/w/s.vsk"_s} << true << u"script \"/w/s.vsk\""_s;
    QTest::newRow("letters of any script")
        << QStringList{u"/w/Молекула ✓.xyz"_s} << false << u"load \"/w/Молекула ✓.xyz\""_s;
    // A double quote would end the name and let the rest of it run as
    // statements; it is refused, the others still load, the first of those
    // replacing what is shown.
    QTest::newRow("a double quote is refused")
        << QStringList{u"/w/a\"; background red; echo \"b.pdb"_s, u"/w/c.pdb"_s} << false
        << u"echo \"not loaded: /w/a'; background red; echo 'b.pdb: its name holds a double "
           "quote, which a load statement cannot hold; rename the file\"; load \"/w/c.pdb\""_s;
    QTest::newRow("a line break is refused")
        << QStringList{u"/w/c.pdb"_s, u"/w/two\nlines.pdb"_s} << false
        << u"echo \"not loaded: /w/two?lines.pdb: its name holds a line break or another "
           "control character, which a load statement cannot hold; rename the file\"; "
           "load \"/w/c.pdb\""_s;
}

void TestOpenFiles::namedFiles()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, addAll);
    QFETCH(QString, script);
    QCOMPARE(vask::openScript(paths, addAll), script);
}

void TestOpenFiles::droppedUrls_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QString>("script");

    const QUrl a = QUrl::fromLocalFile(u"/w/a.pdb"_s);
    const QUrl b = QUrl::fromLocalFile(u"/w/with space/b.xyz"_s);
    QTest::newRow("two files") << QList<QUrl>{a, b} << false
                               << u"load \"/w/a.pdb\"; load \"/w/with space/b.xyz\" add"_s;
    QTest::newRow("two files, Ctrl held")
        << QList<QUrl>{a, b} << true
        << u"load \"/w/a.pdb\" add; load \"/w/with space/b.xyz\" add"_s;
    QTest::newRow("a web address")
        << QList<QUrl>{QUrl(u"https://example.org/x.pdb"_s)} << false
        << u"echo \"not loaded: https://example.org/x.pdb: it is not a file on this computer "
           "(vask opens local files only)\""_s;
    // Whatever the address holds stays inside the one echo (an address
    // shows a double quote as %22).
    QTest::newRow("an address with quotes and ;")
        << QList<QUrl>{QUrl(u"http://h/x\"; spin on; echo \"y"_s), a} << false
        << u"echo \"not loaded: http://h/x%22; spin on; echo %22y: it is not a file on this "
           u"computer "
           "(vask opens local files only)\"; load \"/w/a.pdb\""_s;
    const QString longName = QString(400, u'x');
    QTest::newRow("a long address is cut")
        << QList<QUrl>{QUrl(u"data:text/plain,"_s + longName)} << false
        << u"echo \"not loaded: data:text/plain,%1…: it is not a file on this computer "
           "(vask opens local files only)\""_s.arg(longName.left(300 - 16));
}

void TestOpenFiles::droppedUrls()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, ctrl);
    QFETCH(QString, script);
    QCOMPARE(vask::dropScript(urls, ctrl), script);
}

QTEST_APPLESS_MAIN(TestOpenFiles)
#include "tst_openfiles.moc"
