// Movies made from synthetic pictures in every format, read back by
// FFmpeg's own decoders; and the failures that must leave nothing behind.
#include "filesizelimit.h"
#include "moviefile.h"
#include "moviereader.h"
#include "outputfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using vask::MovieFile;

namespace {

// Frame i of a small scene: a dark background, a gradient bar and a square
// that moves, as a molecule turning has large flat parts and moving edges.
QImage scene(QSize size, int i)
{
    // The picture depends on size and i alone, so a test can draw the expected frame again instead
    // of keeping it. At 160 × 120 the bar fills rows 90 to 119, and the square's left edge goes
    // from x = 10 in frame 0 to x = 54 in frame 11.
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(QColor(20, 30, 60));
    QPainter p(&image);
    QLinearGradient bar(0, 0, size.width(), 0);
    bar.setColorAt(0, QColor(200, 40, 40));
    bar.setColorAt(1, QColor(40, 200, 40));
    p.fillRect(0, size.height() * 3 / 4, size.width(), size.height() / 4, bar);
    p.fillRect(10 + 4 * i, 10, size.width() / 4, size.height() / 3, QColor(240, 220, 40));
    return image;
}

// Random in the colour channels but opaque: on a little-endian machine the top byte of each 32-bit
// pixel is alpha, which the mask sets to 255.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is compared as a QByteArray, so by its text and not by pointer. Quality 95 keeps
    // JPEG losses small beside the tolerances; -1 is Qt's default, and for PNG it affects only the
    // size.
    image.save(&buffer, format, format == QByteArray("JPEG") ? 95 : -1);
    return bytes;
}

// The error a failed call gave, empty when it went well.
template <typename T> QString errorOf(const std::variant<T, QString>& result)
{
    const auto* error = std::get_if<QString>(&result);
    return error ? *error : QString();
}

// Hidden names are included so that a temporary file with a leading dot cannot go unnoticed, and
// QDir::System also shows links that point nowhere.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

} // namespace

// Most tests take a MovieFile through its whole life: open gives either the movie or an error
// text, add takes one encoded picture at a time, and finish gives the frame and byte counts or an
// error. Destroying the movie without finish gives it up. After each the folder is listed, to see
// that only what belongs there is left.
class TestMovieEncoder : public QObject
{
    Q_OBJECT

private slots:
    void eachFormatReadsBack_data();
    void eachFormatReadsBack();
    void sizesAndSpeedsRefused_data();
    void sizesAndSpeedsRefused();
    void missingEncoderLeavesNothing();
    void unwritablePlacesLeaveNothing_data();
    void unwritablePlacesLeaveNothing();
    void fullDiskLeavesNothing_data();
    void fullDiskLeavesNothing();
    void framesThatAreNotPicturesAreRefused_data();
    void framesThatAreNotPicturesAreRefused();
    void givenUpLeavesNothing();
};

void TestMovieEncoder::eachFormatReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("carried"); // how the frames come: PNG or JPEG
    QTest::addColumn<QString>("codec");
    // The largest difference allowed in a colour channel, averaged over 8 × 8 blocks. It is 0 for
    // the animated PNG, since both the frames handed over and the movie are lossless; the other
    // rows leave room for what their encoders change.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("mp4") << u"m.mp4"_s << QByteArray("JPEG") << u"h264"_s << 12;
    QTest::newRow("mp4 from PNG") << u"m.MP4"_s << QByteArray("PNG") << u"h264"_s << 12;
    QTest::newRow("webm") << u"m.webm"_s << QByteArray("JPEG") << u"vp9"_s << 16;
    QTest::newRow("gif") << u"m.gif"_s << QByteArray("PNG") << u"gif"_s << 16;
    QTest::newRow("animated png") << u"m.png"_s << QByteArray("PNG") << u"apng"_s << 0;
}

void TestMovieEncoder::eachFormatReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, carried);
    QFETCH(QString, codec);
    QFETCH(int, tolerance);
    QTemporaryDir dir;
    const QSize size(160, 120);
    const int frames = 12;
    auto opened = MovieFile::open(dir.path(), name, size.width(), size.height(), 30);
    QVERIFY2(std::holds_alternative<std::unique_ptr<MovieFile>>(opened),
             qPrintable(errorOf(opened)));
    auto movie = std::move(std::get<std::unique_ptr<MovieFile>>(opened));
    // Some formats ask to see samples before the real frames. Those get frames 0, 4 and 8 with the
    // flag true, all before the first real frame. The count checked after finish is still 12, so
    // samples must not be counted as frames.
    if (movie->takesSamples()) {
        for (int i = 0; i < frames; i += 4)
            QCOMPARE(movie->add(encoded(scene(size, i), carried), true), std::nullopt);
    }
    for (int i = 0; i < frames; ++i)
        QCOMPARE(movie->add(encoded(scene(size, i), carried), false), std::nullopt);
    const auto written = movie->finish();
    QVERIFY2(std::holds_alternative<MovieFile::Written>(written), qPrintable(errorOf(written)));
    QCOMPARE(std::get<MovieFile::Written>(written).frames, frames);
    // The reported size has to match the file under its final name, so finish must have put the
    // complete movie there by the time it returns.
    QCOMPARE(std::get<MovieFile::Written>(written).bytes, QFileInfo(dir.filePath(name)).size());
    // Only the movie is there: no temporary file left beside it.
    QCOMPARE(filesIn(dir.path()), QStringList{name});

    const MovieRead read = readMovie(dir.filePath(name));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.codec, codec);
    QCOMPARE(read.frames, frames);
    QCOMPARE(read.size, size);
    // Blocks of 8 divide 160 × 120 evenly into 20 × 15, so the comparison leaves no edge out.
    // Checking the last frame as well catches frames that are lost, repeated or out of order at
    // the end.
    const int first = blockDifference(read.first, scene(size, 0), 8);
    QVERIFY2(first <= tolerance, qPrintable(u"first frame differs by %1"_s.arg(first)));
    const int last = blockDifference(read.last, scene(size, frames - 1), 8);
    QVERIFY2(last <= tolerance, qPrintable(u"last frame differs by %1"_s.arg(last)));
    if (codec == u"h264"_s)
        QVERIFY2(read.indexInFront, "the mp4's index is not at its front");
}

// Each row breaks one rule and keeps the rest valid, so the error can come from that rule alone:
// 161 is odd, 0 is no speed, and .pdb is no movie suffix.
void TestMovieEncoder::sizesAndSpeedsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("error");
    QTest::newRow("odd width for mp4")
        << u"m.mp4"_s << QSize(161, 120) << 30.0
        << u"cannot write m.mp4: a movie of 161 × 120 pixels cannot be made; its width and "
           "height must be even"_s;
    QTest::newRow("no speed") << u"m.gif"_s << QSize(16, 16) << 0.0
                              << u"cannot write m.gif: 0 frames a second is not a speed a movie "
                                 "can have"_s;
    QTest::newRow("not a movie") << u"m.pdb"_s << QSize(16, 16) << 30.0
                                 << u"cannot write m.pdb: movies are written as .mp4, .webm, "
                                    ".gif or .png files"_s;
}

// The refusal must come from open itself, before any frame is handed over, and must leave the
// folder empty.
void TestMovieEncoder::sizesAndSpeedsRefused()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(double, fps);
    QFETCH(QString, error);
    QTemporaryDir dir;
    auto opened = MovieFile::open(dir.path(), name, size.width(), size.height(), fps);
    QVERIFY(std::holds_alternative<QString>(opened));
    QCOMPARE(std::get<QString>(opened), error);
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// Uses the output file and the encoder directly, so that the name of an encoder that does not
// exist can be passed in. The message names libx264 all the same, not the name given.
void TestMovieEncoder::missingEncoderLeavesNothing()
{
    QTemporaryDir dir;
    auto opened = vask::PendingOutputFile::open(dir.path(), u"m.mp4"_s);
    QVERIFY(std::holds_alternative<std::unique_ptr<vask::PendingOutputFile>>(opened));
    auto file = std::move(std::get<std::unique_ptr<vask::PendingOutputFile>>(opened));
    vask::MovieEncoder encoder;
    const auto error =
        encoder.open(file->descriptor(), vask::MovieFormat::Mp4, 64, 64, 30, "no-such-encoder");
    QCOMPARE(error, u"this system's FFmpeg libraries have no H.264 encoder (libx264)"_s);
    // The pending file is never committed, and dropping it must remove what it put on disk. This
    // has to happen before the folder is listed, as the file would otherwise live until the end of
    // the test.
    file.reset();
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void TestMovieEncoder::unwritablePlacesLeaveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing folder")
        << u"gone/m.webm"_s << u"cannot write gone/m.webm: the folder gone does not exist"_s;
    QTest::newRow("through a link")
        << u"away/m.mp4"_s
        << u"cannot write away/m.mp4: away is a symbolic link, and vask does not write through "
           "links"_s;
    QTest::newRow("leaves the folder")
        << u"../m.gif"_s << u"cannot write ../m.gif: the name leaves the working folder"_s;
}

void TestMovieEncoder::unwritablePlacesLeaveNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QTemporaryDir outside;
    // The link is made for each row, not just the one that goes through it, which is why the
    // folder is expected to hold exactly "away" afterwards. The outside folder shows whether
    // anything was written through the link.
    QVERIFY(QFile::link(outside.path(), dir.filePath(u"away"_s)));
    auto opened = MovieFile::open(dir.path(), name, 64, 64, 30);
    QVERIFY(std::holds_alternative<QString>(opened));
    // Only the beginning is compared, so a message may go on after the expected text.
    QVERIFY2(errorOf(opened).startsWith(error), qPrintable(errorOf(opened)));
    QCOMPARE(filesIn(dir.path()), QStringList{u"away"_s});
    QCOMPARE(filesIn(outside.path()), QStringList());
}

void TestMovieEncoder::fullDiskLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("mp4") << u"full.mp4"_s;
    QTest::newRow("webm") << u"full.webm"_s;
    QTest::newRow("gif") << u"full.gif"_s;
    QTest::newRow("animated png") << u"full.png"_s;
}

void TestMovieEncoder::fullDiskLeavesNothing()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // An older movie of that name keeps its bytes.
    const QByteArray old = "the old movie";
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    const QSize size(256, 192);
    std::optional<QString> error;
    {
        // Noise does not compress: a few frames are far past the limit.
        FileSizeLimit limit(30000);
        // Without this check a limit that could not be set would go unnoticed, and the test would
        // fail later for a reason hard to trace.
        QVERIFY(limit.set());
        auto opened = MovieFile::open(dir.path(), name, size.width(), size.height(), 30);
        QVERIFY(std::holds_alternative<std::unique_ptr<MovieFile>>(opened));
        // Declared after limit, so destroyed before it: a movie that failed is cleaned up while
        // the limit still holds, as it would be on a disk that is still full.
        auto movie = std::move(std::get<std::unique_ptr<MovieFile>>(opened));
        // A frame is 256 × 192 × 3 = 147456 bytes of noise against a limit of 30000. Encoders may
        // hold data back, so the error can come some frames later or only from finish, which is
        // asked when no add has failed.
        for (int i = 0; i < 20 && !error; ++i)
            error = movie->add(encoded(noise(size), "PNG"), false);
        if (!error) {
            const auto written = movie->finish();
            if (auto* e = std::get_if<QString>(&written))
                error = *e;
        }
    }
    QCOMPARE(error, u"cannot write %1: File too large"_s.arg(name));
    // One entry means that no temporary file is left; the read below shows that it is the older
    // movie, its bytes unchanged.
    QCOMPARE(filesIn(dir.path()), QStringList{name});
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
}

void TestMovieEncoder::framesThatAreNotPicturesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("a script") << QByteArray("#!/bin/sh\nrm -rf ~\n")
                              << u"cannot write m.mp4: the page handed a frame that is not a PNG "
                                 "or JPEG picture"_s;
    // 40 bytes hold the 8-byte signature and the 25-byte header chunk, but no picture data. The
    // frame is therefore recognised as a PNG and fails only when it is read.
    QTest::newRow("a cut PNG") << encoded(scene({64, 64}, 0), "PNG").left(40)
                               << u"cannot write m.mp4: the page handed a frame that could not be "
                                  "read as a picture"_s;
    QTest::newRow("another size")
        << encoded(scene({32, 64}, 0), "PNG")
        << u"cannot write m.mp4: the page handed a frame of 32 × 64 pixels for a movie of 64 × "
           "64"_s;
}

void TestMovieEncoder::framesThatAreNotPicturesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QTemporaryDir dir;
    auto opened = MovieFile::open(dir.path(), u"m.mp4"_s, 64, 64, 30);
    QVERIFY(std::holds_alternative<std::unique_ptr<MovieFile>>(opened));
    auto movie = std::move(std::get<std::unique_ptr<MovieFile>>(opened));
    // The error is the frame's, told at the latest when the movie ends.
    std::optional<QString> got = movie->add(bytes, false);
    // An add may return before its frame has been looked at, so a good second frame follows to
    // give the error a chance to surface. If that brings nothing either, finish must report it.
    // Whichever call tells it, the text has to be about the first frame.
    if (!got)
        got = movie->add(encoded(scene({64, 64}, 1), "PNG"), false);
    if (!got) {
        const auto written = movie->finish();
        QVERIFY(std::holds_alternative<QString>(written));
        got = std::get<QString>(written);
    }
    QCOMPARE(got, error);
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void TestMovieEncoder::givenUpLeavesNothing()
{
    QTemporaryDir dir;
    {
        auto opened = MovieFile::open(dir.path(), u"m.webm"_s, 64, 64, 30);
        QVERIFY(std::holds_alternative<std::unique_ptr<MovieFile>>(opened));
        auto movie = std::move(std::get<std::unique_ptr<MovieFile>>(opened));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(movie->add(encoded(scene({64, 64}, i), "PNG"), false), std::nullopt);
        // Something must be on disk while the movie is open; otherwise the empty folder after the
        // block would prove nothing about cleaning up. The block's end destroys the movie, with
        // finish never called.
        QVERIFY(!filesIn(dir.path()).isEmpty());
    }
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// Painting on a QImage needs no window system as long as no text is drawn, so a core application
// is enough for scene.
QTEST_GUILESS_MAIN(TestMovieEncoder)
#include "tst_movieencoder.moc"
