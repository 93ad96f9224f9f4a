// fetch and compressed files through the real engine: the page asks the
// host, the host fetches from a server the test starts and hands over the
// cached file, which the page unpacks and loads; a .gz file in the working
// folder loads as its unpacked self.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "testserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Sends load and fetch commands through the script box and compares the status line the page
// reports, along with its atom count and the paths the server was asked for. The input files are
// written once into a shared working folder, while the server, the window and the error report are
// made anew for every test row and the cache is emptied. The archive address goes into
// VASK_PDB_URL before the window opens, and its first path segment decides which answer route()
// gives.
class TestFetch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fetchLoadsAndUsesTheCache();
    void fetchErrorsNameTheCode_data();
    void fetchErrorsNameTheCode();
    void compressedFilesLoad_data();
    void compressedFilesLoad();

private:
    QString status(const QString& script)
    {
        // When the script does not finish in time, run() warns and still returns the state it
        // finds, so a hang shows up as a wrong status text in the caller.
        return m_page.run(script, 60000).value(u"status"_s).toString();
    }
    static TestAnswer route(const QString& path);

    QTemporaryDir m_workDir;
    QTemporaryDir m_cacheHome;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Keeps a reference to m_form, so m_form has to be declared first; open() puts the new window
    // into it.
    PageSession m_page{m_form, 10000, true};
};

TestAnswer TestFetch::route(const QString& path)
{
    if (path.startsWith(u"/ok/"_s))
        return {200, gzipped(smallMmcif()), {}, false};
    if (path.startsWith(u"/missing/"_s))
        return {404, "no such file", {}, false};
    // A path with neither prefix gets 500, so a wrongly built address cannot pass for the 404 that
    // the "unknown code" row expects.
    return {500, "failed", {}, false};
}

void TestFetch::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // The files below are created under bare names, so the current folder must be changed before
    // they are written.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // The cache goes where the test says, not into the user's own.
    qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    QFile protein(QStringLiteral(VASK_TEST_PROTEIN));
    QVERIFY(protein.open(QIODevice::ReadOnly));
    const QByteArray pdb = protein.readAll();
    const QByteArray packed = gzipped(pdb);
    // Packed and plain entries share their contents, which lets compressedFilesLoad() expect the
    // same status from both. The last two entries are there to be refused: one holds half of the
    // gzip bytes, the other plain text under a .gz name.
    const QList<std::pair<QString, QByteArray>> files = {
        {u"p.pdb"_s, pdb},
        {u"p.pdb.gz"_s, packed},
        {u"pdb3aid.ent.gz"_s, packed},
        {u"x.cif"_s, smallMmcif()},
        {u"x.cif.gz"_s, gzipped(smallMmcif())},
        // Two gzip members one after another, as bgzip and cat write them:
        // the engine's own gzip stops after the first.
        {u"blocks.cif.gz"_s, gzipped(smallMmcif().left(300)) + gzipped(smallMmcif().mid(300))},
        {u"cut.pdb.gz"_s, packed.left(packed.size() / 2)},
        {u"plain.cif.gz"_s, smallMmcif()}};
    for (const auto& [name, bytes] : files) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
}

void TestFetch::init()
{
    m_server = std::make_unique<TestServer>(route);
    // The choice hangs on the row's tag: "unknown code" leads to /missing/, while other tags, and
    // tests without data rows, lead to /ok/. Renaming that row would turn its 404 into a
    // successful fetch.
    const QString address = QString::fromUtf8(QTest::currentDataTag()).startsWith(u"unknown"_s)
                                ? u"/missing/{code}.cif.gz"_s
                                : u"/ok/{code}.cif.gz"_s;
    qputenv("VASK_PDB_URL", (m_server->base() + address).toUtf8());
    // An entry kept from an earlier row would be served without asking the server. The removal
    // takes the folder itself as well, so it is made again.
    QDir(m_cacheHome.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_cacheHome.path()));
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
}

void TestFetch::cleanup()
{
    // The window goes first, while the server and the report it was given a pointer to still
    // exist. Messages are read last, so one raised during closing also fails the test.
    m_form.reset();
    m_server.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestFetch::fetchLoadsAndUsesTheCache()
{
    // The status counts the gzipped bytes as the server sends them, not the unpacked text.
    const int bytes = int(gzipped(smallMmcif()).size());
    QCOMPARE(status(u"fetch 1ABC"_s),
             u"fetched 1abc (%1 bytes); 1abc: 4 atoms, 1 chain, 1 residue"_s.arg(bytes));
    QCOMPARE(m_page.state().value(u"atoms"_s).toInt(), 4);
    // The code typed as 1ABC is asked for in lower case, in place of {code} in the address.
    QCOMPARE(m_server->asked(), QStringList{u"/ok/1abc.cif.gz"_s});
    const QString kept =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/pdb/1abc.cif.gz"_s;
    QVERIFY2(kept.startsWith(m_cacheHome.path()), qPrintable(kept));
    QVERIFY(QFile::exists(kept));
    // Again, beside it: from the cache, the server not asked.
    QCOMPARE(
        status(u"fetch 1abc add"_s),
        u"fetched 1abc (%1 bytes, from the cache); 1abc: 4 atoms, 1 chain, 1 residue"_s.arg(bytes));
    // With add, the second copy joins the first: 4 + 4 = 8 atoms.
    QCOMPARE(m_page.state().value(u"atoms"_s).toInt(), 8);
    QCOMPARE(m_server->asked().size(), 1);
    // The molecules know the code they came by.
    QCOMPARE(
        m_page
            .evaluate(
                u"vaskInterpreter.molecules().map(function (m) { return m.fetched; }).join()"_s)
            .toString(),
        u"1abc,1abc"_s);
}

void TestFetch::fetchErrorsNameTheCode_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown code")
        << u"fetch 2abc add"_s
        << u"error: fetch 2abc add: cannot fetch 2abc: the archive has no entry "
           "with that code (the server answered 404, not found)"_s;
    QTest::newRow("bad characters")
        << u"fetch ../x"_s
        << u"error: fetch ../x: '../x' is not a code of the archive (a digit 1 to 9 and three "
           u"letters "
           "or digits, such as 3aid, or pdb_ and eight, such as pdb_00003aid)"_s;
}

void TestFetch::fetchErrorsNameTheCode()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    // Four atoms are loaded beforehand, so the count after the error shows that a failed fetch
    // neither clears nor adds to what is there.
    QCOMPARE(status(u"load x.cif"_s), u"x.cif: 4 atoms, 1 chain, 1 residue"_s);
    QCOMPARE(status(script), error);
    QCOMPARE(m_page.state().value(u"atoms"_s).toInt(), 4);
    // A malformed code must be turned down before any request leaves; the unknown but well-formed
    // one does reach the server.
    if (script.contains(u".."_s))
        QCOMPARE(m_server->asked(), QStringList());
}

void TestFetch::compressedFilesLoad_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("packed");
    QTest::newRow("pdb") << u"p.pdb"_s << u"p.pdb.gz"_s;
    QTest::newRow("ent") << u"p.pdb"_s << u"pdb3aid.ent.gz"_s;
    QTest::newRow("mmcif") << u"x.cif"_s << u"x.cif.gz"_s;
    QTest::newRow("mmcif in two gzip members") << u"x.cif"_s << u"blocks.cif.gz"_s;
}

void TestFetch::compressedFilesLoad()
{
    QFETCH(QString, plain);
    QFETCH(QString, packed);
    const QString expected = status(u"load "_s + plain);
    // Without this, two failures could match: an error naming x.cif becomes the error naming
    // x.cif.gz once the name is replaced.
    QVERIFY2(!expected.startsWith(u"error"_s), qPrintable(expected));
    // Only the file name may differ: "x.cif: 4 atoms, 1 chain, 1 residue" has to come back as
    // "x.cif.gz: 4 atoms, 1 chain, 1 residue".
    QCOMPARE(status(u"load "_s + packed), QString(expected).replace(plain, packed));
    // Unpacked by the engine's own gzip: a file cut short, or not gzip at
    // all, is refused in our words.
    QCOMPARE(
        status(u"load cut.pdb.gz add"_s),
        u"error: load cut.pdb.gz add: cut.pdb.gz is cut short or damaged: its gzip data does not "
        "unpack to the end"_s);
    QCOMPARE(
        status(u"load plain.cif.gz add"_s),
        u"error: load plain.cif.gz add: plain.cif.gz is not gzip data, though its name ends in .gz"_s);
}

int main(int argc, char* argv[])
{
    // Engine start-up settings are made before the application object exists; keep this call ahead
    // of it.
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestFetch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fetch.moc"
