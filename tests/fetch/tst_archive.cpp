// The rules of fetch that need no network: which codes are taken, which
// addresses and redirects, and what a downloaded file must unpack to.
#include "archiveaddress.h"
#include "mmcifcheck.h"
#include "testserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test takes its rows from the _data function of the same name. In the tables of codes,
// addresses and compressed files, an empty string stands for the other outcome, refused or kept as
// the column's note says.
class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void addresses_data();
    void addresses();
    void redirects_data();
    void redirects();
    void compressedMmcif_data();
    void compressedMmcif();
    void theLimitIsThePages();
};

void TestArchive::codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code"); // empty: refused
    // A short code is four characters and can't start with 0; the long form has exactly eight
    // after "pdb_", so seven in pdb_0003aid and nine in pdb_000003aid are refused. Capitals come
    // back lowered. The accented and full-width characters show that Unicode letters and digits
    // don't count. "3aid\n" would slip through a pattern that ends in a plain $, which also
    // matches before a last newline. The code becomes part of an address, hence the rows with
    // slashes, dots, braces and a percent escape.
    const QList<std::pair<const char*, const char*>> rows = {{"3aid", "3aid"},
                                                             {"3AID", "3aid"},
                                                             {"1abc", "1abc"},
                                                             {"9999", "9999"},
                                                             {"pdb_00003aid", "pdb_00003aid"},
                                                             {"PDB_00003AID", "pdb_00003aid"},
                                                             {"0abc", ""},
                                                             {"3ai", ""},
                                                             {"3aid5", ""},
                                                             {"3a-d", ""},
                                                             {"3a_d", ""},
                                                             {"3aíd", ""},
                                                             {"３aid", ""},
                                                             {"3aid\n", ""},
                                                             {" 3aid", ""},
                                                             {"", ""},
                                                             {"../1", ""},
                                                             {"3a/d", ""},
                                                             {"pdb_0003aid", ""},
                                                             {"pdb_000003aid", ""},
                                                             {"pdb-00003aid", ""},
                                                             {"xdb_00003aid", ""},
                                                             {"pdb_0000/aid", ""},
                                                             {"{code}", ""},
                                                             {"%33aid", ""}};
    for (const auto& [text, code] : rows)
        QTest::newRow(text) << QString::fromUtf8(text) << QString::fromUtf8(code);
}

void TestArchive::codes()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    // A refused code becomes a null string, which compares equal to the table's empty one.
    QCOMPARE(vask::archiveCode(text).value_or(QString()), code);
}

void TestArchive::addresses_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::newRow("default") << vask::defaultArchiveTemplate()
                             << u"https://files.rcsb.org/download/1abc.cif.gz"_s;
    // The placeholder stands here twice, and both must be filled in.
    QTest::newRow("https elsewhere")
        << u"https://example.org/x/{code}/{code}.gz"_s << u"https://example.org/x/1abc/1abc.gz"_s;
    QTest::newRow("http 127.0.0.1")
        << u"http://127.0.0.1:8080/{code}.cif.gz"_s << u"http://127.0.0.1:8080/1abc.cif.gz"_s;
    QTest::newRow("http ::1") << u"http://[::1]:8080/{code}.cif.gz"_s
                              << u"http://[::1]:8080/1abc.cif.gz"_s;
    // The host is matched whatever its case, and QUrl gives it back in small letters.
    QTest::newRow("http localhost")
        << u"http://LOCALHOST/{code}.cif.gz"_s << u"http://localhost/1abc.cif.gz"_s;
    QTest::newRow("http elsewhere") << u"http://example.org/{code}.cif.gz"_s << QString();
    // Also a loopback address, yet refused: plain http is taken for the exact hosts in the rows
    // above, not for the whole 127 range.
    QTest::newRow("http 127.0.0.2") << u"http://127.0.0.2/{code}.cif.gz"_s << QString();
    // Starts with "localhost" but is a different host, so comparing just the beginning of the name
    // would be wrong.
    QTest::newRow("http localhost.example")
        << u"http://localhost.example.org/{code}.cif.gz"_s << QString();
    QTest::newRow("ftp") << u"ftp://example.org/{code}.cif.gz"_s << QString();
    QTest::newRow("file") << u"file:///tmp/{code}.cif.gz"_s << QString();
    // Without a placeholder, every code would fetch the same file.
    QTest::newRow("no code") << u"https://example.org/x.cif.gz"_s << QString();
    // Filled in, this is just "1abc", which has no scheme or host.
    QTest::newRow("not an address") << u"{code}"_s << QString();
}

void TestArchive::addresses()
{
    QFETCH(QString, urlTemplate);
    QFETCH(QString, url);
    // The result holds either the address as a QUrl or the reason for refusal as a QString.
    const auto got = vask::archiveUrl(urlTemplate, u"1abc"_s);
    if (url.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(got));
        // The reason must quote the template as it was given, not with the code filled in, so that
        // its user can recognise it.
        QVERIFY(std::get<QString>(got).contains(urlTemplate));
    } else {
        // get_if gives null when the result is an address, and the condition in the next line
        // keeps that null from being read.
        const QString* refused = std::get_if<QString>(&got);
        QVERIFY2(!refused, refused ? qPrintable(*refused) : "");
        QCOMPARE(std::get<QUrl>(got).toString(), url);
    }
}

void TestArchive::redirects_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << u"https://files.example.org/1abc.cif.gz"_s << true;
    // QUrl lowers the scheme when it parses, so capitals make no difference.
    QTest::newRow("HTTPS") << u"HTTPS://files.example.org/1abc.cif.gz"_s << true;
    QTest::newRow("http") << u"http://files.example.org/1abc.cif.gz"_s << false;
    QTest::newRow("http to this computer") << u"http://127.0.0.1/1abc.cif.gz"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("data") << u"data:text/plain,x"_s << false;
}

void TestArchive::redirects()
{
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    QCOMPARE(vask::allowedRedirect(QUrl(to)), allowed);
}

void TestArchive::compressedMmcif_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("problem"); // empty: kept
    const QByteArray cif = smallMmcif();
    const QByteArray packed = gzipped(cif);
    QTest::newRow("mmcif") << packed << qint64(1000000) << QString();
    // The limit itself is still allowed; the next row, with a limit one byte lower, is refused.
    QTest::newRow("exactly at the limit") << packed << qint64(cif.size()) << QString();
    // The message gives the limit in whole megabytes, rounded down: a few hundred bytes divided by
    // 1,000,000 is 0.
    QTest::newRow("one byte past the limit")
        << packed << qint64(cif.size() - 1)
        << u"it unpacks to more than 0 MB of text, the most the viewer reads"_s;
    // 200 MB of spaces in a file of a few hundred kilobytes, over a 1 MB limit:
    // the check stops at the limit.
    QTest::newRow("gzip bomb")
        << gzipped(QByteArray("data_x\n_atom_site.id\n") + QByteArray(200 * 1000 * 1000, ' '))
        << qint64(1000000) << u"it unpacks to more than 1 MB of text, the most the viewer reads"_s;
    // Half of the packed bytes still begin with a good gzip header, so the fault shows only when
    // the data runs out.
    QTest::newRow("cut short") << packed.left(packed.size() / 2) << qint64(1000000)
                               << u"it is cut short: its compressed data ends early"_s;
    QByteArray damaged = packed;
    // A gzip file ends with a four-byte checksum and a four-byte length. The sixth byte from the
    // end lies in the checksum, and the XOR is sure to change it. The text still unpacks in full,
    // so only comparing the checksum can tell.
    damaged[damaged.size() - 6] = char(damaged[damaged.size() - 6] ^ 0x55);
    QTest::newRow("bad checksum") << damaged << qint64(1000000)
                                  << u"it is damaged: its compressed data does not unpack"_s;
    // The compressed stream itself is complete here, so the check must also look at what follows
    // its end.
    QTest::newRow("junk after the end") << packed + "junk" << qint64(1000000)
                                        << u"it has data after the end of its compressed text"_s;
    // The same text that passes when packed, given as it is.
    QTest::newRow("not gzip") << cif << qint64(1000000) << u"it is not gzip data"_s;
    QTest::newRow("empty") << QByteArray() << qint64(1000000) << u"it is empty"_s;
    // This row has the data_ block but no atom sites, and the next has atom sites but no block:
    // either mark alone is not enough.
    QTest::newRow("no atom sites") << gzipped("data_x\n_cell.length_a 1\n") << qint64(1000000)
                                   << u"it is not mmCIF text (no data_ block with atom sites)"_s;
    QTest::newRow("no data block") << gzipped("loop_\n_atom_site.id\n1\n") << qint64(1000000)
                                   << u"it is not mmCIF text (no data_ block with atom sites)"_s;
    // The zero bytes come after both marks, so the check can't stop looking once it has found
    // them.
    QTest::newRow("binary") << gzipped(cif + QByteArray(3, '\0')) << qint64(1000000)
                            << u"it unpacks to binary data, not text"_s;
    // The marks across the pieces the text is unpacked in.
    QTest::newRow("marks far in") << gzipped(QByteArray(200000, '#') + "\ndata_x\n" +
                                             QByteArray(100003, '#') + "\n_atom_site.id\n")
                                  << qint64(1000000) << QString();
}

void TestArchive::compressedMmcif()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(QString, problem);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(bytes);
    // QTemporaryFile buffers what is written, and the check reads through the bare descriptor, so
    // the bytes have to be handed to the system first. Writing leaves the descriptor at the end of
    // the file, so the check can't count on starting at the beginning.
    file.flush();
    QCOMPARE(vask::checkCompressedMmcif(file.handle(), limit).value_or(QString()), problem);
}

// The limit is written down twice, in the page's script and in vask::maxFileBytes; this fails when
// one is changed without the other.
void TestArchive::theLimitIsThePages()
{
    QFile limits(QStringLiteral(VASK_PAGE_LIMITS));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    // Matches the declaration letter by letter, so new spacing or another keyword in the script
    // fails at hasMatch rather than comparing a wrong number.
    const auto m = QRegularExpression(u"var MAX_FILE_MB = (\\d+);"_s)
                       .match(QString::fromUtf8(limits.readAll()));
    QVERIFY(m.hasMatch());
    // A megabyte is 1,000,000 bytes here, not 1,048,576: a MAX_FILE_MB of 5 would mean 5,000,000.
    QCOMPARE(vask::maxFileBytes, m.captured(1).toLongLong() * 1000 * 1000);
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
