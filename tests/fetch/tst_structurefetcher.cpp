// The host's fetch of structures by code, against a local server the test
// starts: downloads kept in the cache and found there again, the server's
// and the network's failures in plain words, a stalled download given up,
// redirects off HTTPS refused, and codes that never reach the server.
#include "structurefetcher.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using vask::FetchResult;

// Lets a FetchResult be held in a QVariant. initTestCase also registers it at run time, so that it
// can be found by its registration.
Q_DECLARE_METATYPE(vask::FetchResult)

class TestStructureFetcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fetchesIntoTheCache();
    void failsInPlainWords_data();
    void failsInPlainWords();
    void badCodesNeverReachTheServer_data();
    void badCodesNeverReachTheServer();
    void keepsTheCacheWithinItsBound();
    void writesNoLinkItFinds();

private:
    // Answers /ok/CODE.cif.gz with a small mmCIF, the rest by name.
    static TestAnswer route(const QString& path);
    FetchResult fetch(vask::StructureFetcher& fetcher, const QString& code,
                      QList<qint64>* progress = nullptr);
    QStringList cacheFiles() const;

    // The server's, for the redirects it sends back to itself.
    static inline quint16 s_port = 0;
    // Replaced by init. The folder is deleted from disk with the object, so a path taken from it
    // holds only for the current test or row.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cache;
};

// Picks the answer by the first part of the path, so a test chooses a failure by the address it
// gives the fetcher. The four values are the status, the body, the address a redirect points to
// and whether the answer stalls. A path no branch knows gets a bare 404.
TestAnswer TestStructureFetcher::route(const QString& path)
{
    const QByteArray cif = gzipped(smallMmcif());
    if (path.startsWith(u"/ok/"_s))
        return {200, cif, {}, false};
    if (path.startsWith(u"/missing/"_s))
        return {404, "<html>no such file</html>", {}, false};
    if (path.startsWith(u"/broken/"_s))
        return {503, "<html>down for maintenance</html>", {}, false};
    if (path.startsWith(u"/stall/"_s))
        return {200, cif, {}, true};
    if (path.startsWith(u"/notcif/"_s))
        return {200, gzipped("hello, this is not a structure\n"), {}, false};
    if (path.startsWith(u"/plain/"_s))
        return {200, smallMmcif(), {}, false};
    // Gzip data ends with 8 bytes of checksum and length, so taking 12 bytes off removes these and
    // the last 4 bytes of compressed data as well.
    if (path.startsWith(u"/cut/"_s))
        return {200, cif.left(cif.size() - 12), {}, false};
    // The 7 characters dropped are "/tohttp", so /tohttp/1abc.cif.gz is sent on to
    // /ok/1abc.cif.gz. That address answers with a good file, so a fetcher that followed the
    // redirect would succeed and the test would notice.
    if (path.startsWith(u"/tohttp/"_s))
        return {302,
                {},
                "http://127.0.0.1:" + QByteArray::number(s_port) + "/ok" + path.mid(7).toLatin1(),
                false};
    return {404, {}, {}, false};
}

void TestStructureFetcher::initTestCase()
{
    qRegisterMetaType<vask::FetchResult>();
    // Whatever the machine's proxy settings, the local server is asked itself.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// Qt Test runs this before each test function, and before each row of one with data, so no row
// finds files another has cached.
void TestStructureFetcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Only the name is set; the folder does not exist yet. badCodesNeverReachTheServer checks that
    // it is still absent, and writesNoLinkItFinds needs the name free for a link.
    m_cache = m_dir->path() + u"/cache/pdb"_s;
}

// Turns the job's signals into a return value: starts the job, then runs the event loop until
// finished is heard. The handlers are connected after the job is made, so finished has to come
// later, from the event loop; one sent inside fetcher.fetch() would be missed and the wait would
// run out.
FetchResult TestStructureFetcher::fetch(vask::StructureFetcher& fetcher, const QString& code,
                                        QList<qint64>* progress)
{
    vask::StructureFetch* job = fetcher.fetch(code);
    FetchResult result;
    bool done = false;
    connect(job, &vask::StructureFetch::finished, this, [&](const FetchResult& r) {
        result = r;
        done = true;
    });
    if (progress)
        connect(job, &vask::StructureFetch::progressed, this,
                [progress](qint64 bytes, qint64) { progress->append(bytes); });
    // After 30 s the wait ends with an error text no test expects, so a hung fetch gives a message
    // instead of a test run that never ends.
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        result.error = u"(the fetch never finished)"_s;
    return result;
}

// Hidden entries are listed because unfinished downloads have names that begin with a dot, and
// QDir::System adds links that point nowhere. A folder that does not exist gives an empty list.
QStringList TestStructureFetcher::cacheFiles() const
{
    return QDir(m_cache).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void TestStructureFetcher::fetchesIntoTheCache()
{
    TestServer server(route);
    vask::StructureFetcher fetcher(vask::StructureCache(m_cache),
                                   server.base() + u"/ok/{code}.cif.gz"_s);
    QList<qint64> progress;
    // The code goes in as 1ABC; the result, the file name and the request must all carry it as
    // 1abc.
    const FetchResult first = fetch(fetcher, u"1ABC"_s, &progress);
    QVERIFY2(first.ok(), qPrintable(first.error));
    QCOMPARE(first.code, u"1abc"_s);
    QCOMPARE(first.path, m_cache + u"/1abc.cif.gz"_s);
    QCOMPARE(first.cached, false);
    // route compresses its own copy, so this comparison needs gzipped to give the same bytes for
    // the same text each time.
    const QByteArray sent = gzipped(smallMmcif());
    QCOMPARE(first.bytes, qint64(sent.size()));
    QFile kept(first.path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), sent);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), qint64(sent.size()));
    QCOMPARE(server.asked(), QStringList{u"/ok/1abc.cif.gz"_s});
    // Again, in either case: from the cache, the server not asked.
    const FetchResult again = fetch(fetcher, u"1abc"_s);
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(again.cached, true);
    QCOMPARE(again.path, first.path);
    QCOMPARE(again.bytes, first.bytes);
    QCOMPARE(server.asked().size(), 1);
    QCOMPARE(cacheFiles(), QStringList{u"1abc.cif.gz"_s});
    // The extended form, the same way.
    const FetchResult extended = fetch(fetcher, u"PDB_00001ABC"_s);
    QVERIFY2(extended.ok(), qPrintable(extended.error));
    QCOMPARE(server.asked().last(), u"/ok/pdb_00001abc.cif.gz"_s);
}

// An address that begins with a slash is put behind the test server's own; the others are used
// whole. Errors are compared letter for letter, so a change of wording in the fetcher has to be
// made here too.
void TestStructureFetcher::failsInPlainWords_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown code") << u"/missing/{code}.cif.gz"_s
                                  << u"cannot fetch 1abc: the archive has no entry with that code "
                                     "(the server answered 404, not found)"_s;
    QTest::newRow("server error")
        << u"/broken/{code}.cif.gz"_s
        << u"cannot fetch 1abc: the archive's server failed to answer (it answered 503, a server "
           "error); try again later"_s;
    // The 0.3 s is the 300 ms that failsInPlainWords hands the fetcher; the two change together.
    QTest::newRow("stalled") << u"/stall/{code}.cif.gz"_s
                             << u"cannot fetch 1abc: no data arrived for 0.3 s"_s;
    // Plain HTTP from this computer is accepted as a first address, yet a redirect to it is
    // refused even there.
    QTest::newRow("redirect to plain http")
        << u"/tohttp/{code}.cif.gz"_s
        << u"cannot fetch 1abc: the server sent the download on to an address that is not HTTPS"_s;
    QTest::newRow("not mmcif")
        << u"/notcif/{code}.cif.gz"_s
        << u"cannot fetch 1abc: what arrived is not a compressed mmCIF file: "
           "it is not mmCIF text (no data_ block with atom sites)"_s;
    // The text itself is good mmCIF, so the missing compression alone must cause the refusal.
    QTest::newRow("not compressed")
        << u"/plain/{code}.cif.gz"_s
        << u"cannot fetch 1abc: what arrived is not a compressed mmCIF file: it is not gzip data"_s;
    QTest::newRow("cut short")
        << u"/cut/{code}.cif.gz"_s
        << u"cannot fetch 1abc: what arrived is not a compressed mmCIF file: "
           "it is cut short: its compressed data ends early"_s;
    // Relies on nothing listening at port 1 of this computer, so that the connection is refused.
    QTest::newRow("no network")
        << u"http://127.0.0.1:1/{code}.cif.gz"_s
        << u"cannot fetch 1abc: the archive's server refused the connection"_s;
    QTest::newRow("plain http elsewhere")
        << u"http://example.org/{code}.cif.gz"_s
        << u"cannot fetch 1abc: the archive address http://example.org/{code}.cif.gz is not HTTPS "
           "(plain HTTP is taken only from this computer)"_s;
    QTest::newRow("no code in the address")
        << u"https://example.org/x.cif.gz"_s
        << u"cannot fetch 1abc: the archive address https://example.org/x.cif.gz has no {code} in it"_s;
}

void TestStructureFetcher::failsInPlainWords()
{
    QFETCH(QString, address);
    QFETCH(QString, error);
    TestServer server(route);
    // route is static and has no server at hand, so the port must be stored before the fetch
    // starts; otherwise the redirect would carry an earlier server's port, or 0.
    s_port = server.port();
    const QString url = address.startsWith(u'/') ? server.base() + address : address;
    vask::StructureFetcher fetcher(vask::StructureCache(m_cache), url, 300);
    const FetchResult result = fetch(fetcher, u"1abc"_s);
    QCOMPARE(result.error, error);
    QVERIFY(result.path.isEmpty());
    // Nothing kept, no temporary file left behind.
    QCOMPARE(cacheFiles(), QStringList());
    // The redirect's target was never asked for.
    for (const QString& asked : server.asked())
        QVERIFY2(!asked.startsWith(u"/ok/"_s), qPrintable(asked));
}

void TestStructureFetcher::badCodesNeverReachTheServer_data()
{
    QTest::addColumn<QString>("code");
    // Many rows miss a good code by one detail: 1ab and 1abcd are a character short and long, and
    // the pdb_ rows have 7 and 9 characters after the prefix where pdb_00001abc has 8. Others hold
    // characters with a meaning in a path or address, a trailing newline, or letters outside
    // ASCII, which is why the text is read as UTF-8.
    for (const char* code :
         {"../../etc/passwd", "1ab", "1abcd", "0abc", "1a/c", "1a%2f", "1ab\n", "1ab c",
          "pdb_0001abc", "pdb_000001abc", "{code}", "1ab?", "ｌabc", "1abé", ""})
        QTest::newRow(code) << QString::fromUtf8(code);
}

void TestStructureFetcher::badCodesNeverReachTheServer()
{
    QFETCH(QString, code);
    TestServer server(route);
    vask::StructureFetcher fetcher(vask::StructureCache(m_cache),
                                   server.base() + u"/ok/{code}.cif.gz"_s);
    const FetchResult result = fetch(fetcher, code);
    QVERIFY2(result.error.contains(u"is not a code of the archive"_s), qPrintable(result.error));
    QCOMPARE(server.asked(), QStringList());
    // The cache folder is created for none of these codes, not even left empty.
    QVERIFY(!QFileInfo::exists(m_cache));
}

void TestStructureFetcher::keepsTheCacheWithinItsBound()
{
    TestServer server(route);
    const qint64 one = gzipped(smallMmcif()).size();
    // Room for two and a half.
    vask::StructureFetcher fetcher(vask::StructureCache(m_cache, one * 5 / 2),
                                   server.base() + u"/ok/{code}.cif.gz"_s);
    // The files are dated 3, 2 and 1 days back. With files of 400 bytes the bound is 1000: two
    // take 800, a third makes 1200, so fetching 3abc drops 1abc, the oldest. Without set dates,
    // files made moments apart might not be told apart by age.
    QDateTime when = QDateTime::currentDateTime().addDays(-3);
    for (const QString& code : {u"1abc"_s, u"2abc"_s, u"3abc"_s}) {
        const FetchResult r = fetch(fetcher, code);
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Each a day younger than the one before.
        QFile file(r.path);
        // setFileTime needs an open file, and WriteOnly would empty it, which would upset the
        // sizes the bound is counted from.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        when = when.addDays(1);
    }
    QCOMPARE(cacheFiles(), (QStringList{u"2abc.cif.gz"_s, u"3abc.cif.gz"_s}));
    // What downloads cut off left behind goes once it is a day old.
    const QList<std::pair<QString, int>> parts = {{u".4abc.1f.part"_s, -2},
                                                  {u".5abc.2f.part"_s, 0}};
    for (const auto& [name, days] : parts) {
        QFile part(m_cache + u'/' + name);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("partial");
        // Written out before the date is set; bytes still buffered would reach the disk at closing
        // and make the file new again.
        part.flush();
        QVERIFY(part.setFileTime(QDateTime::currentDateTime().addDays(days),
                                 QFileDevice::FileModificationTime));
    }
    // The one dropped is fetched again, and the oldest left goes for it.
    QCOMPARE(fetch(fetcher, u"1abc"_s).cached, false);
    // 1abc is new and 3abc a day old, so 2abc, two days old, made room. The part file dated two
    // days back is gone, while today's stays, as a download might still be writing it.
    QCOMPARE(cacheFiles(), (QStringList{u".5abc.2f.part"_s, u"1abc.cif.gz"_s, u"3abc.cif.gz"_s}));
}

void TestStructureFetcher::writesNoLinkItFinds()
{
    TestServer server(route);
    const QString elsewhere = m_dir->path() + u"/elsewhere"_s;
    QVERIFY(QDir().mkpath(elsewhere));
    // Makes only the parent folder, so that the cache folder's own name is free for the link.
    QVERIFY(QDir().mkpath(QFileInfo(m_cache).path()));
    // The cache folder a link: refused, nothing written through it.
    QVERIFY(QFile::link(elsewhere, m_cache));
    {
        vask::StructureFetcher fetcher(vask::StructureCache(m_cache),
                                       server.base() + u"/ok/{code}.cif.gz"_s);
        const FetchResult r = fetch(fetcher, u"1abc"_s);
        QCOMPARE(r.error,
                 u"cannot fetch 1abc: the cache folder %1 is a symbolic link, which vask does "
                 "not write through"_s.arg(m_cache));
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // A link in the folder where the file goes: not taken for the file, and
    // replaced by it, its target left as it was.
    QVERIFY(QFile::remove(m_cache));
    // Removing the link left the folder it pointed to in place, so a real cache folder can now
    // take the same path.
    QVERIFY(QDir().mkpath(m_cache));
    const QString target = elsewhere + u"/precious.txt"_s;
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    // Followed as a link, this name would look like a cached 1abc and a write would land in
    // precious.txt. The checks below rule out both: the result is not from the cache, the path is
    // no longer a link, and the target keeps its text.
    QVERIFY(QFile::link(target, m_cache + u"/1abc.cif.gz"_s));
    vask::StructureFetcher fetcher(vask::StructureCache(m_cache),
                                   server.base() + u"/ok/{code}.cif.gz"_s);
    const FetchResult r = fetch(fetcher, u"1abc"_s);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.cached, false);
    QVERIFY(!QFileInfo(r.path).isSymLink());
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("keep me"));
}

// No window system is needed: a core application gives the event loop that the fetches run on. The
// moc file is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestStructureFetcher)
#include "tst_structurefetcher.moc"
