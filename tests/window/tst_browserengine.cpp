// The engine's start-up settings that come from the environment.
#include "browserengine.h"

#include <QTest>

#include <optional>

// Puts LP_NUM_THREADS into one of four states, calls setRasteriserThreads() and reads the variable
// back. An unset variable must come out as 0, while a value the user set, even an empty one, must
// come out unchanged.
class TestBrowserEngine : public QObject
{
    Q_OBJECT

private slots:
    void rasteriserThreads_data();
    void rasteriserThreads();
};

void TestBrowserEngine::rasteriserThreads_data()
{
    QTest::addColumn<std::optional<QByteArray>>("users");
    QTest::addColumn<QByteArray>("engineGets");
    QTest::newRow("unset: none") << std::optional<QByteArray>() << QByteArray("0");
    QTest::newRow("the user's count") << std::optional<QByteArray>("4") << QByteArray("4");
    QTest::newRow("the user's own zero") << std::optional<QByteArray>("0") << QByteArray("0");
    // Set but empty is the user's word too (Mesa then takes its default).
    QTest::newRow("set empty") << std::optional<QByteArray>("") << QByteArray("");
}

void TestBrowserEngine::rasteriserThreads()
{
    QFETCH(std::optional<QByteArray>, users);
    QFETCH(QByteArray, engineGets);
    if (users)
        qputenv("LP_NUM_THREADS", *users);
    else
        qunsetenv("LP_NUM_THREADS");
    setRasteriserThreads();
    // qgetenv gives an empty array for an unset variable too, so in the "set empty" row the
    // comparison alone would pass even if the variable had been removed.
    QVERIFY(qEnvironmentVariableIsSet("LP_NUM_THREADS"));
    QCOMPARE(qgetenv("LP_NUM_THREADS"), engineGets);
}

QTEST_APPLESS_MAIN(TestBrowserEngine)

#include "tst_browserengine.moc"
