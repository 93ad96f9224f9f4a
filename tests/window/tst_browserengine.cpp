// The engine's start-up settings that come from the environment.
#include "browserengine.h"

#include <QTest>
#include <QThread>

#include <algorithm>

#include <optional>

// Lets a role travel through the test's data table, which keeps its cells by type.
Q_DECLARE_METATYPE(EngineRole)

class TestBrowserEngine : public QObject
{
    Q_OBJECT

private slots:
    void rasteriserThreads_data();
    void rasteriserThreads();
};

void TestBrowserEngine::rasteriserThreads_data()
{
    QTest::addColumn<EngineRole>("role");
    QTest::addColumn<std::optional<QByteArray>>("users");
    QTest::addColumn<QByteArray>("engineGets");
    const auto window = EngineRole::Window;
    const auto batch = EngineRole::Batch;
    // The batch row's expected count depends on the machine: "8" where Qt reports eight threads,
    // and at least "1".
    const QByteArray cores = QByteArray::number(std::max(1, QThread::idealThreadCount()));
    // An empty optional means the variable is absent before the call, unlike the "set empty" row,
    // where it is present with no value.
    QTest::newRow("unset: none") << window << std::optional<QByteArray>() << QByteArray("0");
    QTest::newRow("the user's count")
        << window << std::optional<QByteArray>("4") << QByteArray("4");
    QTest::newRow("the user's own zero")
        << window << std::optional<QByteArray>("0") << QByteArray("0");
    // Set but empty is the user's word too (Mesa then takes its default).
    QTest::newRow("set empty") << window << std::optional<QByteArray>("") << QByteArray("");
    QTest::newRow("without a window, unset: one a core")
        << batch << std::optional<QByteArray>() << cores;
    QTest::newRow("without a window, the user's zero")
        << batch << std::optional<QByteArray>("0") << QByteArray("0");
}

void TestBrowserEngine::rasteriserThreads()
{
    QFETCH(EngineRole, role);
    QFETCH(std::optional<QByteArray>, users);
    QFETCH(QByteArray, engineGets);
    // The environment outlives a row, so each row sets or clears the variable itself.
    if (users)
        qputenv("LP_NUM_THREADS", *users);
    else
        qunsetenv("LP_NUM_THREADS");
    setRasteriserThreads(role);
    // qgetenv() gives an empty array for an absent variable as well, so without this check the
    // "set empty" row would pass on a variable that was removed.
    QVERIFY(qEnvironmentVariableIsSet("LP_NUM_THREADS"));
    QCOMPARE(qgetenv("LP_NUM_THREADS"), engineGets);
}

QTEST_APPLESS_MAIN(TestBrowserEngine)

#include "tst_browserengine.moc"
