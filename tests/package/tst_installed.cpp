// The packaged program as the package installs it, unpacked into a scratch
// root and started through its link in usr/bin from a folder of its own.
// The program has no way in but its window and the command file, so the test
// writes the command file as another program would and reads the page's
// state through the engine's remote debugging port.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <functional>

#include <unistd.h>

// Qt 6.8 deprecates _qs; _s is there since 6.4, so both Debian 12 and 13 build
// this without warnings.
using namespace Qt::StringLiterals;

namespace {

QString packageRoot()
{
    return QDir(qEnvironmentVariable("VASK_PACKAGE_ROOT")).canonicalPath();
}

// A port nobody listens on right now.
quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// The program and every process below it: the engine's zygotes, renderers.
QList<qint64> processTree(qint64 top)
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), pid);
    }
    QList<qint64> tree{top};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.values(tree[i]);
    return tree;
}

// Files under /usr the processes have mapped or open.
QStringList filesInUse(const QList<qint64>& pids)
{
    QSet<QString> files;
    for (qint64 pid : pids) {
        QFile maps(u"/proc/%1/maps"_s.arg(pid));
        if (maps.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : maps.readAll().split('\n')) {
                const qsizetype slash = line.indexOf(" /usr/");
                if (slash >= 0)
                    files.insert(QString::fromUtf8(line.mid(slash + 1)));
            }
        }
        const QDir fds(u"/proc/%1/fd"_s.arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            if (target.startsWith(u"/usr/"))
                files.insert(target);
        }
    }
    QStringList sorted(files.cbegin(), files.cend());
    sorted.sort();
    return sorted;
}

QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Package names in a relation field, alternatives and versions left out.
QStringList relationNames(const QString& field)
{
    QStringList names;
    for (const QString& relation : field.split(QRegularExpression(u"[,|]"_s), Qt::SkipEmptyParts)) {
        const QString name = relation.trimmed().section(u' ', 0, 0).section(u':', 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// What apt installs for the package on any Debian system: its dependencies
// and theirs, its own recommendations, and the essential packages every
// system has.
QSet<QString> packagesPulledIn(const QString& deb)
{
    const QStringList roots =
        relationNames(output(u"dpkg-deb"_s, {u"-f"_s, deb, u"Depends"_s}) + u',' +
                      output(u"dpkg-deb"_s, {u"-f"_s, deb, u"Recommends"_s}));
    QSet<QString> pulled;
    const QString tree = output(
        u"apt-cache"_s,
        QStringList{u"depends"_s, u"--recurse"_s, u"--no-recommends"_s, u"--no-suggests"_s,
                    u"--no-conflicts"_s, u"--no-breaks"_s, u"--no-replaces"_s, u"--no-enhances"_s} +
            roots);
    for (const QString& line : tree.split(u'\n')) {
        if (!line.isEmpty() && !line.front().isSpace())
            pulled.insert(line.section(u':', 0, 0));
    }
    const QString essential =
        output(u"dpkg-query"_s, {u"-W"_s, u"-f"_s, u"${Package} ${Essential}\\n"_s});
    for (const QString& line : essential.split(u'\n')) {
        if (line.endsWith(u" yes"))
            pulled.insert(line.section(u' ', 0, 0));
    }
    return pulled;
}

// The packages the files come from; with /usr merged, dpkg may know a file
// by its path without /usr. Files no package owns (generated caches) are
// left out.
QHash<QString, QString> owners(const QStringList& files)
{
    QHash<QString, QString> found;
    QStringList asked = files;
    for (const bool merged : {false, true}) {
        if (merged) {
            asked.clear();
            for (const QString& file : files) {
                if (!found.contains(file))
                    asked << file.mid(4);
            }
        }
        if (asked.isEmpty())
            break;
        // Lines "package[:arch][, package...]: path".
        const QString answer = output(u"dpkg-query"_s, QStringList{u"-S"_s} + asked);
        for (const QString& line : answer.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype colon = line.indexOf(u": /"_s);
            if (colon < 0)
                continue;
            const QString path = line.mid(colon + 2);
            found.insert(merged ? u"/usr"_s + path : path,
                         line.left(colon).section(u',', 0, 0).section(u':', 0, 0).trimmed());
        }
    }
    return found;
}

} // namespace

class TestInstalled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void linkLeadsToTheProgramBesideItsPage();
    void startedElsewhereItShowsCaffeine();

private:
    QJsonObject pageTarget(const QUrl& pageUrl);
    QJsonValue evaluate(const QString& expression);
    bool waitForState(const std::function<bool(const QJsonObject&)>& done, int timeoutMs = 20000);

    // A path in the unpacked tree; the root may be / itself.
    QString path(const QString& inside) const { return QDir::cleanPath(m_root + inside); }

    QString m_root;
    QProcess m_vask;
    QNetworkAccessManager m_network;
    QWebSocket m_devtools;
    quint16 m_port = 0;
    int m_nextId = 1;
};

void TestInstalled::initTestCase()
{
    m_root = packageRoot();
    QVERIFY2(QFileInfo(path(u"/usr/lib/vask"_s)).isDir(),
             "VASK_PACKAGE_ROOT names no unpacked package");
}

void TestInstalled::cleanup()
{
    m_devtools.close();
    if (m_vask.state() != QProcess::NotRunning) {
        m_vask.terminate();
        if (!m_vask.waitForFinished(5000))
            m_vask.kill();
        m_vask.waitForFinished();
    }
}

void TestInstalled::linkLeadsToTheProgramBesideItsPage()
{
    const QString link = path(u"/usr/bin/vask"_s);
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(link).constData(), target, sizeof target);
    QVERIFY2(length > 0, "usr/bin/vask is not a link");
    // Relative, so that it holds wherever the tree lies.
    QVERIFY(!QDir::isAbsolutePath(QFile::decodeName(QByteArray(target, int(length)))));
    const QFileInfo program(QFileInfo(link).canonicalFilePath());
    QCOMPARE(program.filePath(), path(u"/usr/lib/vask/vask"_s));
    QVERIFY(program.isExecutable());
    QVERIFY(QFileInfo::exists(program.dir().filePath(u"vaskhost.htm"_s)));
}

QJsonObject TestInstalled::pageTarget(const QUrl& pageUrl)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray listing;
    while (clock.elapsed() < 30000 && m_vask.state() == QProcess::Running) {
        QNetworkReply* reply =
            m_network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(m_port))));
        if (QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            listing = reply->readAll();
        else
            reply->abort();
        reply->deleteLater();
        for (const QJsonValue target : QJsonDocument::fromJson(listing).array()) {
            const QJsonObject page = target.toObject();
            if (page[u"type"_s].toString() == u"page" && QUrl(page[u"url"_s].toString()) == pageUrl)
                return page;
        }
        QTest::qWait(200);
    }
    qWarning("no page at %s; the engine lists %s", qPrintable(pageUrl.toString()),
             listing.constData());
    return {};
}

QJsonValue TestInstalled::evaluate(const QString& expression)
{
    const int id = m_nextId++;
    QJsonValue result;
    bool answered = false;
    const auto connection =
        connect(&m_devtools, &QWebSocket::textMessageReceived, this, [&](const QString& message) {
            const QJsonObject answer = QJsonDocument::fromJson(message.toUtf8()).object();
            if (answer[u"id"_s].toInt() != id)
                return;
            result = answer[u"result"_s][u"result"_s][u"value"_s];
            answered = true;
        });
    const QJsonObject call{
        {u"id"_s, id},
        {u"method"_s, u"Runtime.evaluate"_s},
        {u"params"_s, QJsonObject{{u"expression"_s, expression}, {u"returnByValue"_s, true}}},
    };
    m_devtools.sendTextMessage(
        QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    if (!QTest::qWaitFor([&] { return answered; }, 10000))
        qWarning("no answer from the page to %s", qPrintable(expression));
    disconnect(connection);
    return result;
}

bool TestInstalled::waitForState(const std::function<bool(const QJsonObject&)>& done, int timeoutMs)
{
    QJsonObject last;
    const bool reached = QTest::qWaitFor(
        [&] {
            const QJsonValue state =
                evaluate(u"window.vaskState ? JSON.stringify(vaskState()) : null"_s);
            last = QJsonDocument::fromJson(state.toString().toUtf8()).object();
            if (last.isEmpty())
                QTest::qWait(200);
            return !last.isEmpty() && done(last);
        },
        timeoutMs);
    if (!reached)
        qWarning("page state stayed %s",
                 QJsonDocument(last).toJson(QJsonDocument::Compact).constData());
    return reached;
}

void TestInstalled::startedElsewhereItShowsCaffeine()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    m_port = freePort();
    QVERIFY(m_port != 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QTWEBENGINE_REMOTE_DEBUGGING"_s, u"127.0.0.1:%1"_s.arg(m_port));
    m_vask.setProcessEnvironment(environment);
    m_vask.setProgram(path(u"/usr/bin/vask"_s));
    m_vask.setWorkingDirectory(workDir.path());
    m_vask.setProcessChannelMode(QProcess::ForwardedChannels);
    m_vask.start();
    QVERIFY(m_vask.waitForStarted());

    // Started through the link, the program opens the page from the folder
    // the link resolves to, through its own scheme (vask://files and the
    // path).
    QUrl pageUrl = QUrl::fromLocalFile(path(u"/usr/lib/vask/vaskhost.htm"_s));
    pageUrl.setScheme(u"vask"_s);
    pageUrl.setHost(u"files"_s);
    const QJsonObject page = pageTarget(pageUrl);
    QVERIFY2(!page.isEmpty(), "the installed program never showed its page");
    m_devtools.open(QUrl(page[u"webSocketDebuggerUrl"_s].toString()));
    QVERIFY(QTest::qWaitFor([&] { return m_devtools.state() == QAbstractSocket::ConnectedState; },
                            10000));

    // The start-up line has run, and there is a viewer to show molecules in.
    QVERIFY(waitForState([](const QJsonObject& s) { return !s[u"lastTag"_s].isNull(); }));
    QVERIFY(waitForState([](const QJsonObject& s) { return s[u"webgl"_s].toBool(); }, 1000));
    QVERIFY(waitForState([](const QJsonObject& s) { return s[u"atoms"_s].toInt() == 0; }, 1000));

    // The command file lies where the program was started, not beside it.
    QFile commandFile(workDir.filePath(u"vaskcmd.js"_s));
    QVERIFY(commandFile.exists());
    QVERIFY(!QFileInfo::exists(path(u"/usr/lib/vask/vaskcmd.js"_s)));

    // What the "load caffeine.xyz" button writes, written from outside.
    QVERIFY(commandFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(commandFile.write("docmd(\"load caffeine.xyz\",0.5)\r\n") > 0);
    commandFile.close();
    QVERIFY(waitForState([](const QJsonObject& s) { return s[u"atoms"_s].toInt() == 24; }));
    const QJsonObject shown =
        QJsonDocument::fromJson(evaluate(u"JSON.stringify(vaskState())"_s).toString().toUtf8())
            .object();
    QVERIFY2(!shown[u"status"_s].toString().startsWith(u"error:"),
             qPrintable(shown[u"status"_s].toString()));
    QCOMPARE(m_vask.state(), QProcess::Running);

    // Everything the running program and its engine processes use from the
    // system, the engine process, its resources, the platform plugin, the GL
    // driver and the font included, is pulled in by the package.
    const QString deb = qEnvironmentVariable("VASK_PACKAGE_DEB");
    QVERIFY2(QFileInfo::exists(deb), "VASK_PACKAGE_DEB names no package");
    const QList<qint64> pids = processTree(m_vask.processId());
    QVERIFY2(pids.size() > 1, "the program runs no engine processes");
    const QStringList files = filesInUse(pids);
    QVERIFY(files.contains(u"/usr/lib/qt6/libexec/QtWebEngineProcess"_s));
    const QSet<QString> pulled = packagesPulledIn(deb);
    QVERIFY(pulled.contains(u"libqt6webenginecore6-bin"_s));
    QStringList missing, unowned;
    const QHash<QString, QString> packages = owners(files);
    for (const QString& file : files) {
        if (file.startsWith(m_root + u'/'))
            continue;
        const QString package = packages.value(file);
        if (package.isEmpty())
            unowned << file;
        else if (package != u"vask" && !pulled.contains(package))
            missing << package + u": "_s + file;
    }
    if (!unowned.isEmpty())
        qInfo("in use, owned by no package: %s", qPrintable(unowned.join(u", "_s)));
    QVERIFY2(missing.isEmpty(),
             qPrintable(u"not pulled in by the package: "_s + missing.join(u", "_s)));
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
