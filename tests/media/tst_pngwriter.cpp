// The host's PNG writer: what Qt's own PNG reader (libpng) reads back is
// every pixel given, with the print size asked for.
#include "pngwriter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTest>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Pixels with flat runs, gradients and noise, every opacity, in rows with
// bytes to spare after them (stride) so a writer that ignores the stride
// reads the wrong row.
std::vector<uchar> pixels(int width, int height, qsizetype stride, int channels)
{
    // Bytes past a row's pixels keep 0xee: with one RGBA pixel and a stride of 16, bytes 4 to 15
    // do.
    std::vector<uchar> out(size_t(stride) * height, 0xee);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The offset is worked out in size_t from the row's start, so x never steps into the
            // spare bytes.
            uchar* p = &out[size_t(y) * stride + size_t(x) * channels];
            // For a width of 317 the first 105 columns are flat; for a width of 1 the division
            // gives 0 and the sole pixel is not.
            const bool flat = x < width / 3;
            p[0] = flat ? 20 : uchar(x * 7 + y);
            p[1] = flat ? 40 : uchar(noise.bounded(256));
            p[2] = flat ? 60 : uchar(y * 3);
            // In a row 317 wide the opacity takes each value from 0 to 255, so colours under full
            // transparency are tested too.
            if (channels == 4)
                p[3] = uchar((x + y * 5) % 256);
        }
    return out;
}

// Walks the chunks from byte 8, just past the signature. Each has 4 bytes of length, 4 of type,
// its data and 4 of checksum, so an IHDR with 13 data bytes moves the walk 25 bytes on, from 8 to
// 33. Checksums are not looked at, and a length reaching past the end stops the walk.
QList<QByteArray> chunkTypes(const QByteArray& png)
{
    QList<QByteArray> types;
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const auto* b = reinterpret_cast<const uchar*>(png.constData() + at);
        // The length is big-endian. The first byte is widened to unsigned before its shift, as
        // 0x80 or more shifted by 24 would not fit an int.
        const quint32 length = (quint32(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        types << png.mid(at + 4, 4);
        at += 12 + qsizetype(length);
    }
    return types;
}

} // namespace

class TestPngWriter : public QObject
{
    Q_OBJECT

private slots:
    void readsBackAsGiven_data();
    void readsBackAsGiven();
    void refusesWhatIsNoPicture();
};

void TestPngWriter::readsBackAsGiven_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("alpha");
    // Without a value, no pHYs chunk is expected. QTest wants each value to have its column's
    // exact type, hence the std::optional<int> written out in the rows.
    QTest::addColumn<std::optional<int>>("dpi");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("channels");
    QTest::newRow("one pixel") << 1 << 1 << false << std::optional<int>() << 0 << 4;
    QTest::newRow("opaque, 300 dpi") << 317 << 211 << false << std::optional<int>(300) << 0 << 4;
    QTest::newRow("with opacity, 72 dpi") << 317 << 211 << true << std::optional<int>(72) << 0 << 4;
    QTest::newRow("with opacity, quickest") << 64 << 300 << true << std::optional<int>() << 1 << 4;
    QTest::newRow("opaque, smallest, 1200 dpi")
        << 300 << 64 << false << std::optional<int>(1200) << 12 << 4;
    QTest::newRow("given as RGB") << 317 << 211 << false << std::optional<int>() << 0 << 3;
    QTest::newRow("given as RGB, one pixel")
        << 1 << 1 << false << std::optional<int>(300) << 0 << 3;
}

// Encodes the made pixels, checks the order of the chunks, then decodes the file with Qt and
// compares it byte by byte with what was given.
void TestPngWriter::readsBackAsGiven()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    QFETCH(std::optional<int>, dpi);
    QFETCH(int, level);
    QFETCH(int, channels);
    // 12 spare bytes a row: 317 RGBA pixels take 1268 bytes and the stride is 1280.
    const qsizetype stride = qsizetype(width) * channels + 12;
    const std::vector<uchar> given = pixels(width, height, stride, channels);
    const QByteArray png = vask::encodePng({given.data(), width, height, stride, channels},
                                           vask::PngOptions{dpi, alpha, level});
    QVERIFY(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    // The whole list is compared, so an extra chunk, another order or pixel data split over
    // several IDAT chunks fails.
    QList<QByteArray> expected{"IHDR", "sRGB"};
    if (dpi)
        expected << "pHYs";
    expected << "IDAT"
             << "IEND";
    QCOMPARE(chunkTypes(png), expected);

    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "PNG");
    QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.hasAlphaChannel(), alpha);
    if (dpi) {
        // PNG keeps whole pixels per metre, so the dpi is rounded: 300 gives 11811, 72 gives 2835.
        const int perMetre = qRound(*dpi / 0.0254);
        QCOMPARE(image.dotsPerMeterX(), perMetre);
        QCOMPARE(image.dotsPerMeterY(), perMetre);
    }
    // Whatever format the reader chose, the bytes now run R, G, B, A, not premultiplied, so they
    // compare directly with those given.
    image.convertTo(QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        const uchar* got = image.constScanLine(y);
        const uchar* want = &given[size_t(y) * stride];
        for (int x = 0; x < width * 4; ++x) {
            // x counts bytes of the four-channel row read back. With RGB given, x = 6 is pixel 1,
            // channel 2, found at want[5]; x = 7 is its opacity, 255. The rows with alpha all give
            // four channels, so want has an opacity to read there.
            const uchar expect = (x % 4 == 3 && !alpha) ? 255 : want[x / 4 * channels + x % 4];
            if (got[x] != expect)
                QFAIL(qPrintable(u"pixel %1, %2 channel %3: %4, not %5"_s.arg(x / 4)
                                     .arg(y)
                                     .arg(x % 4)
                                     .arg(got[x])
                                     .arg(expect)));
        }
    }
}

void TestPngWriter::refusesWhatIsNoPicture()
{
    const std::vector<uchar> some(64 * 4, 1);
    // These four refusals each change one value of the 4 × 4 picture with 16-byte rows that is
    // accepted after them, so that value alone must be the cause.
    QVERIFY(vask::encodePng({nullptr, 4, 4, 16}).isEmpty());
    QVERIFY(vask::encodePng({some.data(), 0, 4, 16}).isEmpty());
    QVERIFY(vask::encodePng({some.data(), 4, 0, 16}).isEmpty());
    // Rows shorter than their pixels.
    QVERIFY(vask::encodePng({some.data(), 4, 4, 15}).isEmpty());
    QVERIFY(!vask::encodePng({some.data(), 4, 4, 16}).isEmpty());
    // RGB has no opacity to write, and its rows are three bytes a pixel.
    QVERIFY(vask::encodePng({some.data(), 4, 4, 12, 3}, vask::PngOptions{{}, true, 0}).isEmpty());
    QVERIFY(vask::encodePng({some.data(), 4, 4, 11, 3}).isEmpty());
    // Two channels are refused for their number: 16 bytes are ample for four such pixels.
    QVERIFY(vask::encodePng({some.data(), 4, 4, 16, 2}).isEmpty());
    QVERIFY(!vask::encodePng({some.data(), 4, 4, 12, 3}).isEmpty());
}

QTEST_APPLESS_MAIN(TestPngWriter)

#include "tst_pngwriter.moc"
