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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <functional>

#include <unistd.h>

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
    QVERIFY2(QFileInfo(m_root + u"/usr/lib/vask"_qs).isDir(),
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
    const QString link = m_root + u"/usr/bin/vask"_qs;
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(link).constData(), target, sizeof target);
    QVERIFY2(length > 0, "usr/bin/vask is not a link");
    // Relative, so that it holds wherever the tree lies.
    QVERIFY(!QDir::isAbsolutePath(QFile::decodeName(QByteArray(target, int(length)))));
    const QFileInfo program(QFileInfo(link).canonicalFilePath());
    QCOMPARE(program.filePath(), m_root + u"/usr/lib/vask/vask"_qs);
    QVERIFY(program.isExecutable());
    QVERIFY(QFileInfo::exists(program.dir().filePath(u"vaskhost.htm"_qs)));
}

QJsonObject TestInstalled::pageTarget(const QUrl& pageUrl)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray listing;
    while (clock.elapsed() < 30000 && m_vask.state() == QProcess::Running) {
        QNetworkReply* reply =
            m_network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/json/list"_qs.arg(m_port))));
        if (QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            listing = reply->readAll();
        else
            reply->abort();
        reply->deleteLater();
        for (const QJsonValue target : QJsonDocument::fromJson(listing).array()) {
            const QJsonObject page = target.toObject();
            if (page[u"type"_qs].toString() == u"page" &&
                QUrl(page[u"url"_qs].toString()) == pageUrl)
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
            if (answer[u"id"_qs].toInt() != id)
                return;
            result = answer[u"result"_qs][u"result"_qs][u"value"_qs];
            answered = true;
        });
    const QJsonObject call{
        {u"id"_qs, id},
        {u"method"_qs, u"Runtime.evaluate"_qs},
        {u"params"_qs, QJsonObject{{u"expression"_qs, expression}, {u"returnByValue"_qs, true}}},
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
                evaluate(u"window.vaskState ? JSON.stringify(vaskState()) : null"_qs);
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
    environment.insert(u"QTWEBENGINE_REMOTE_DEBUGGING"_qs, u"127.0.0.1:%1"_qs.arg(m_port));
    m_vask.setProcessEnvironment(environment);
    m_vask.setProgram(m_root + u"/usr/bin/vask"_qs);
    m_vask.setWorkingDirectory(workDir.path());
    m_vask.setProcessChannelMode(QProcess::ForwardedChannels);
    m_vask.start();
    QVERIFY(m_vask.waitForStarted());

    // Started through the link, the program opens the page from the folder
    // the link resolves to.
    const QUrl pageUrl = QUrl::fromLocalFile(m_root + u"/usr/lib/vask/vaskhost.htm"_qs);
    const QJsonObject page = pageTarget(pageUrl);
    QVERIFY2(!page.isEmpty(), "the installed program never showed its page");
    m_devtools.open(QUrl(page[u"webSocketDebuggerUrl"_qs].toString()));
    QVERIFY(QTest::qWaitFor([&] { return m_devtools.state() == QAbstractSocket::ConnectedState; },
                            10000));

    // The start-up line has run, and there is a viewer to show molecules in.
    QVERIFY(waitForState([](const QJsonObject& s) { return !s[u"lastTag"_qs].isNull(); }));
    QVERIFY(waitForState([](const QJsonObject& s) { return s[u"webgl"_qs].toBool(); }, 1000));
    QVERIFY(waitForState([](const QJsonObject& s) { return s[u"atoms"_qs].toInt() == 0; }, 1000));

    // The command file lies where the program was started, not beside it.
    QFile commandFile(workDir.filePath(u"vaskcmd.js"_qs));
    QVERIFY(commandFile.exists());
    QVERIFY(!QFileInfo::exists(m_root + u"/usr/lib/vask/vaskcmd.js"_qs));

    // What the "load caffeine.xyz" button writes, written from outside.
    QVERIFY(commandFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(commandFile.write("docmd(\"load caffeine.xyz\",0.5)\r\n") > 0);
    commandFile.close();
    QVERIFY(waitForState([](const QJsonObject& s) { return s[u"atoms"_qs].toInt() == 24; }));
    const QJsonObject shown =
        QJsonDocument::fromJson(evaluate(u"JSON.stringify(vaskState())"_qs).toString().toUtf8())
            .object();
    QVERIFY2(!shown[u"status"_qs].toString().startsWith(u"error:"),
             qPrintable(shown[u"status"_qs].toString()));
    QCOMPARE(m_vask.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
