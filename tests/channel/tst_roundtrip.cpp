// Every call line the program writes must, when the page's script engine
// reads it, hand docmd exactly the prepared script and a tag in [0, 1); the
// page's own call-line parser, which is what really reads it, must agree.
#include "callline.h"
#include "commandfile.h"
#include "tagsource.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace Qt::StringLiterals;

class TestRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void randomScriptsReachDocmdUnchanged();
};

namespace {

// Characters that have broken string literals somewhere: quotes, backslashes,
// every line terminator JavaScript knows, other controls, and UTF-16 that
// is not a valid character on its own.
QString randomScript(std::mt19937& rng)
{
    static const char16_t awkward[] = {u'"',    u'\\',   u'\r',     u'\n',     u'\'',     u'`',
                                       u'$',    u'{',    u'}',      u'\t',     u'\0',     u'\x1b',
                                       u'\x7f', u'\x85', u'\u2028', u'\u2029', u'\ufeff', u'é',
                                       u'☕',    u'/',    u'*',      u';',      u')',      u'('};
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> pick(0, int(std::size(awkward)) - 1);
    std::uniform_int_distribution<int> ascii(0x20, 0x7e);
    std::uniform_int_distribution<int> bmp(0x80, 0xffff);
    std::uniform_int_distribution<char32_t> astral(0x10000, 0x10ffff);
    std::uniform_int_distribution<int> surrogate(0xd800, 0xdfff);

    QString script;
    for (int n = length(rng); n > 0; --n) {
        switch (kind(rng)) {
        case 0:
        case 1:
        case 2:
            script.append(QChar(awkward[pick(rng)]));
            break;
        case 3:
        case 4:
            script.append(QChar(ascii(rng)));
            break;
        case 5:
            script.append(QChar(bmp(rng)));
            break;
        case 6: {
            const char32_t c = astral(rng);
            script.append(QString::fromUcs4(&c, 1));
            break;
        }
        case 7:
            script.append(QChar(char16_t(surrogate(rng))));
            break;
        default:
            script.append(u"\r\n"_s);
        }
    }
    return script;
}

bool hasLoneSurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

void TestRoundTrip::randomScriptsReachDocmdUnchanged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString commandFile = dir.filePath(u"vaskcmd.js"_s);
    QFile corpus(dir.filePath(u"corpus.txt"_s));
    QVERIFY(corpus.open(QIODevice::WriteOnly));

    const unsigned seed = std::random_device{}();
    qInfo("seed %u", seed);
    std::mt19937 rng(seed);
    vask::TagSource tags = vask::TagSource::seededFromClock();
    int withSurrogates = 0;
    for (int i = 0; i < 10000; ++i) {
        const QString script = randomScript(rng);
        const QString prepared = vask::prepareScript(script);
        QVERIFY(!vask::writeCommandFile(commandFile, vask::callLine(script, tags.next())));
        QFile file(commandFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();

        // What the page can receive is the prepared script as the system's
        // encoder wrote it; only unpaired surrogates may differ from it.
        QByteArray expected =
            QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless)
                .encode(prepared);
        if (hasLoneSurrogate(prepared))
            ++withSurrogates;
        else
            QCOMPARE(
                QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
                    .decode(expected),
                prepared);
        corpus.write(written.toBase64() + ' ' + expected.toBase64() + '\n');
    }
    corpus.close();
    QVERIFY(withSurrogates > 0);

    QProcess node;
    node.start(u"node"_s, {QStringLiteral(VASK_ROUNDTRIP_SCRIPT), corpus.fileName()});
    QVERIFY2(node.waitForFinished(120000), "node did not finish");
    const QByteArray output = node.readAllStandardOutput() + node.readAllStandardError();
    QVERIFY2(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("10000 lines ok"), output.constData());
}

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
