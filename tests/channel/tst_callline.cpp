/*
 * Checks how a script and a tag become the one-line docmd("...",tag) call, and how the tags are
 * drawn. A tag starts as 32 random bits, becomes a float below one and then a short decimal text,
 * and each of these steps is tested by itself. TagSource joins them and passes over a draw whose
 * text equals the one it gave last. The tests feed it a fixed list of draws where the result must
 * be exact, and the clock where two runs must differ.
 */
#include "callline.h"
#include "tagsource.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <vector>

using namespace Qt::StringLiterals;

class TestCallLine : public QObject
{
    Q_OBJECT

private slots:
    void callLine_data();
    void callLine();
    void tagText_data();
    void tagText();
    void tagTextIgnoresDecimalCommaLocale();
    void tagFromBitsStaysBelowOne_data();
    void tagFromBitsStaysBelowOne();
    void repeatedTagTextIsDrawnAgain();
    void clockSeededRunsDiffer();
};

void TestCallLine::callLine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // The rows go through a lambda with QString parameters, so that each streams the same two
    // column types.
    const auto row = [](const char* name, const QString& script, const QString& expected) {
        QTest::newRow(name) << script << expected;
    };
    row("empty", u""_s, uR"(docmd("",0.5))"_s);
    row("initial text", u"rotate x 30\r\n"_s, uR"(docmd("rotate x 30;;",0.5))"_s);
    row("LF only", u"a\nb\nc"_s, uR"(docmd("a;b;c",0.5))"_s);
    row("CR only", u"a\rb\rc"_s, uR"(docmd("a;b;c",0.5))"_s);
    // Each break character turns into its own semicolon, so CR LF gives two. The empty statement
    // between them is expected here.
    row("CR LF", u"a\r\nb\r\n"_s, uR"(docmd("a;;b;;",0.5))"_s);
    row("LF CR", u"a\n\rb"_s, uR"(docmd("a;;b",0.5))"_s);
    row("quote", u"echo \"hi\""_s, uR"(docmd("echo \"hi\"",0.5))"_s);
    row("backslash", u"load C:\\x\\y.xyz"_s, uR"(docmd("load C:\\x\\y.xyz",0.5))"_s);
    // The two characters \" become four, \\\". Backslashes have to be doubled before quotes are
    // escaped, or the backslash added for the quote would be doubled as well and the string would
    // end early.
    row("backslash before quote", u"\\\""_s, uR"(docmd("\\\"",0.5))"_s);
    row("trailing backslash", u"a\\"_s, uR"(docmd("a\\",0.5))"_s);
    row("mixed with breaks", u"echo \"a\\b\"\r\nspin"_s, uR"(docmd("echo \"a\\b\";;spin",0.5))"_s);
    row("semicolons kept", u"a;b"_s, uR"(docmd("a;b",0.5))"_s);
    row("single quote and tab untouched", u"'\t'"_s, u"docmd(\"'\t'\",0.5)"_s);
    row("non-ASCII", u"echo Koffein Ä ☕ 𝛼"_s, u"docmd(\"echo Koffein Ä ☕ 𝛼\",0.5)"_s);
    // U+2028 and U+2029 are not taken for line breaks: they get neither a semicolon nor an escape.
    row("line separators untouched", u"a\u2028b\u2029c"_s, u"docmd(\"a\u2028b\u2029c\",0.5)"_s);
}

void TestCallLine::callLine()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(vask::callLine(script, u"0.5"_s), expected);
}

void TestCallLine::tagText_data()
{
    QTest::addColumn<float>("tag");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0f << u"0"_s;
    QTest::newRow("half") << 0.5f << u"0.5"_s;
    QTest::newRow("seven digits") << 0.12345678f << u"0.1234568"_s;
    QTest::newRow("smallest step") << 1.0f / 16777216.0f << u"5.960464e-08"_s;
    QTest::newRow("tiny") << 0.0001f << u"0.0001"_s;
    QTest::newRow("below 1e-4") << 0.00001234f << u"1.234e-05"_s;
    QTest::newRow("just below one") << 0.9999999f << u"0.9999999"_s;
    // This is 1 - 2^-24, about 0.99999994. Seven significant digits give 0.9999999, while six
    // would give 1 and leave the range.
    QTest::newRow("largest tag rounds to one") << 16777215.0f / 16777216.0f << u"0.9999999"_s;
    QTest::newRow("near one") << 0.99999f << u"0.99999"_s;
}

void TestCallLine::tagText()
{
    QFETCH(float, tag);
    QFETCH(QString, expected);
    const QString text = vask::tagText(tag);
    QCOMPARE(text, expected);
    bool ok = false;
    const double value = text.toDouble(&ok);
    QVERIFY(ok);
    // The range is checked on the number read back from the text, because rounding to decimal
    // could reach 1 even when the float is below it.
    QVERIFY(value >= 0.0 && value < 1.0);
}

void TestCallLine::tagTextIgnoresDecimalCommaLocale()
{
    const QLocale saved;
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // returns.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const bool hasGerman = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const QString text = vask::tagText(0.25f);
    // Both locales are put back before the comparison, since a failed QCOMPARE returns at once and
    // would leave the German ones to the tests that follow.
    QLocale::setDefault(saved);
    std::setlocale(LC_ALL, savedC.c_str());
    if (!hasGerman)
        qInfo("no de_DE C locale here; only Qt's default locale was switched");
    QCOMPARE(text, u"0.25"_s);
}

void TestCallLine::tagFromBitsStaysBelowOne_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<float>("expected");
    QTest::newRow("all zero") << 0u << 0.0f;
    // The top 24 bits over 2^24 give the largest float below one. All 32 bits over 2^32 would
    // round to exactly 1.0f.
    QTest::newRow("all ones") << 0xffffffffu << 16777215.0f / 16777216.0f;
    QTest::newRow("top bit") << 0x80000000u << 0.5f;
    QTest::newRow("low bits ignored") << 0x000000ffu << 0.0f;
}

void TestCallLine::tagFromBitsStaysBelowOne()
{
    QFETCH(quint32, bits);
    QFETCH(float, expected);
    const float tag = vask::TagSource::tagFromBits(bits);
    QCOMPARE(tag, expected);
    QVERIFY(tag < 1.0f);
}

void TestCallLine::repeatedTagTextIsDrawnAgain()
{
    // 0.5 + 2^-24 and 0.5 + 2^-23 both print as 0.5000001: the second draw
    // must be skipped. The same text again after another tag is fine.
    const std::vector<quint32> draws{0x80000100u, 0x80000200u, 0x80000200u, 0x40000000u,
                                     0x80000100u};
    std::size_t drawn = 0;
    // at() throws past the fifth draw, so a source that drew too often would be noticed.
    vask::TagSource tags([&] { return draws.at(drawn++); });
    QCOMPARE(tags.next(), u"0.5000001"_s);
    QCOMPARE(tags.next(), u"0.25"_s);
    // The second call passed over draws two and three, which print like the first, and took
    // 0x40000000, which is 0.25.
    QCOMPARE(drawn, std::size_t(4));
    QCOMPARE(tags.next(), u"0.5000001"_s);
    QCOMPARE(drawn, std::size_t(5));
}

void TestCallLine::clockSeededRunsDiffer()
{
    vask::TagSource first = vask::TagSource::seededFromClock();
    // Lets the clock move on, as both sources might otherwise be seeded from the same reading.
    QTest::qWait(2);
    vask::TagSource second = vask::TagSource::seededFromClock();
    QStringList a, b;
    for (int i = 0; i < 4; ++i) {
        a << first.next();
        b << second.next();
    }
    // Four tags from each source are compared, since a single pair could be equal by chance.
    QVERIFY2(a != b, qPrintable(a.join(u',')));
    for (const QString& tag : a + b) {
        const double value = tag.toDouble();
        QVERIFY(value >= 0.0 && value < 1.0);
    }
}

QTEST_APPLESS_MAIN(TestCallLine)
#include "tst_callline.moc"
