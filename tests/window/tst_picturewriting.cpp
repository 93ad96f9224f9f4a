// The host's side of png: a picture's pixels, handed as base64 on the web
// channel or as a binary message on the picture socket (in either order
// with the call that names them), written as the PNG they are; what is not
// a picture of the size named is refused with the file's name, and a
// client that does not know the socket's secret is sent away. A movie's
// frames come the same way, taken in the order the page names them.
#include "moviereader.h"
#include "viewerfiles.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// A picture of w x h whose every pixel differs from its neighbours.
QByteArray pixels(int width, int height)
{
    // The size is widened before multiplying, so a large picture does not overflow int. The bytes
    // start out undefined; the loop sets every one.
    QByteArray out(qsizetype(width) * height * 4, Qt::Uninitialized);
    // Every fourth byte is 255, full opacity; the others run from 0 to 250. The first pixel is (0,
    // 37, 74, 255), the second (148, 185, 222, 255), so swapped channels, shifted pixels or
    // exchanged rows show up in the comparison.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(i % 4 == 3 ? 255 : (i * 37 + i / 97) % 251);
    return out;
}

// A failed check leaves this function only: Qt Test records the failure, and the calling test goes
// on with its next line.
void compareWithFile(const QString& path, const QByteArray& rgba, int width, int height)
{
    QImage image(path, "PNG");
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(width, height));
    // This format has its bytes in the order red, green, blue, alpha on any machine, as rgba has
    // them. A file stored without opacity gets 255 here.
    image.convertTo(QImage::Format_RGBA8888);
    // Row y starts at byte y * width * 4: with a width of 53, row 2 starts at byte 424. Going by
    // rows lets the message name the first one that is wrong.
    for (int y = 0; y < height; ++y)
        QVERIFY2(std::equal(image.constScanLine(y), image.constScanLine(y) + width * 4,
                            reinterpret_cast<const uchar*>(rgba.constData()) + y * width * 4),
                 qPrintable(u"row %1 differs"_s.arg(y)));
}

// Builds what the host expects on the picture socket: the job number in four bytes, lowest first,
// then the pixels. Job 9 starts with 09 00 00 00, and a picture of 120 × 90 makes 43204 bytes in
// all.
QByteArray message(int job, const QByteArray& rgba)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(job), out.data());
    return out + rgba;
}

} // namespace

// Each test works on a ViewerFiles of its own in an empty folder. A call that hands over or names
// a picture returns at once, saying whether it is accepted; what became of the pixels comes later
// in the pictureWritten signal, with the job number first and the answer second.
class TestPictureWriting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void base64IsWritten();
    void opaqueRgbIsWritten();
    void refused_data();
    void refused();
    void socketInEitherOrder_data();
    void socketInEitherOrder();
    void strangerIsSentAway();
    void movieFramesInTheOrderNamed();
    void movieFrameOfAnotherSize();
    void movieFramesPastTheEncodersRoomWait();

private:
    // The answer pictureWritten gave job.
    QVariantMap answerOf(QSignalSpy& spy, int job);

    // Declared ahead of m_files, so the writer is destroyed before the folder it writes to is
    // removed.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<ViewerFiles> m_files;
};

void TestPictureWriting::init()
{
    // A new folder for each test lets the tests list everything in it and use the same file names
    // and job numbers again.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_files = std::make_unique<ViewerFiles>(m_work->path());
}

QVariantMap TestPictureWriting::answerOf(QSignalSpy& spy, int job)
{
    // Looks through the signals already caught before it waits for more, so an answer that came
    // early, or after those of other jobs, is still found. The wait of 30 seconds starts anew with
    // each signal.
    for (int seen = 0;; ++seen) {
        // This answer has no "ok" at all, so it passes neither for a success nor, where "ok" is
        // compared with false, for a refusal.
        if (seen == spy.size() && !spy.wait(30000))
            return {{u"error"_s, u"no answer"_s}};
        if (spy.at(seen).at(0).toInt() == job)
            return spy.at(seen).at(1).toMap();
    }
}

void TestPictureWriting::base64IsWritten()
{
    // Set up before the call, since a signal sent before the spy exists would be lost.
    QSignalSpy written(m_files.get(), &ViewerFiles::pictureWritten);
    const QByteArray rgba = pixels(53, 31);
    // The ok returned here means that the picture was accepted; whether it was written is in the
    // answer fetched next.
    QCOMPARE(m_files
                 ->writePicture(4, u"sub.png"_s, 53, 31, QString::fromLatin1(rgba.toBase64()),
                                false, 150)
                 .value(u"ok"_s),
             QVariant(true));
    const QVariantMap answer = answerOf(written, 4);
    QCOMPARE(answer.value(u"ok"_s), QVariant(true));
    const QString path = m_work->filePath(u"sub.png"_s);
    QCOMPARE(answer.value(u"bytes"_s).toLongLong(), QFileInfo(path).size());
    compareWithFile(path, rgba, 53, 31);
    // The resolution is stored per metre, rounded: 150 / 0.0254 is 5905.5, which gives 5906.
    QCOMPARE(QImage(path).dotsPerMeterX(), qRound(150 / 0.0254));
}

void TestPictureWriting::opaqueRgbIsWritten()
{
    // An opaque picture may come without its opacity, three bytes a pixel;
    // a transparent one may not.
    QSignalSpy written(m_files.get(), &ViewerFiles::pictureWritten);
    // Leaving out every fourth byte turns the 6572 bytes of 53 × 31 pixels into 4929.
    const QByteArray rgba = pixels(53, 31);
    QByteArray rgb;
    for (qsizetype i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3)
            rgb.append(rgba[i]);
    const QString base64 = QString::fromLatin1(rgb.toBase64());
    QCOMPARE(m_files->writePicture(5, u"rgb.png"_s, 53, 31, base64, false, 0).value(u"ok"_s),
             QVariant(true));
    const QVariantMap answer = answerOf(written, 5);
    QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(answer.value(u"error"_s).toString()));
    // Compared with the four-byte original, whose opacity is 255 throughout, so the missing
    // opacity has to read back as full.
    compareWithFile(m_work->filePath(u"rgb.png"_s), rgba, 53, 31);

    // The same bytes, now called transparent, need the full 6572. The call still accepts them; the
    // refusal comes in the signal, once the bytes are counted.
    QCOMPARE(m_files->writePicture(6, u"clear.png"_s, 53, 31, base64, true, 0).value(u"ok"_s),
             QVariant(true));
    const QVariantMap refused = answerOf(written, 6);
    QCOMPARE(refused.value(u"ok"_s), QVariant(false));
    QCOMPARE(
        refused.value(u"error"_s).toString(),
        u"cannot write clear.png: the page handed 4929 bytes of pixels for a picture of 53 × 31"_s);
    QVERIFY(!QFileInfo::exists(m_work->filePath(u"clear.png"_s)));
}

void TestPictureWriting::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("handedWidth"); // the pixels are of handedWidth x height
    QTest::addColumn<QString>("error");
    QTest::newRow("outside") << u"../a.png"_s << 8 << 8 << 8
                             << u"cannot write ../a.png: the name leaves the working folder"_s;
    QTest::newRow("not a picture's name")
        << u"a.pdb"_s << 8 << 8 << 8 << u"cannot write a.pdb: pictures are written as .png files"_s;
    // The limits hold at both ends, so 0 and 5000 are refused although the pixels handed would
    // make a good picture of 8 × 8.
    QTest::newRow("no pixels") << u"a.png"_s << 0 << 8 << 8
                               << u"cannot write a.png: a picture is 1 to 4096 pixels each way"_s;
    QTest::newRow("too wide") << u"a.png"_s << 5000 << 8 << 8
                              << u"cannot write a.png: a picture is 1 to 4096 pixels each way"_s;
    // 7 × 8 × 4 is 224 bytes, which fits 8 × 8 neither with opacity (256) nor without it (192).
    QTest::newRow("pixels of another size")
        << u"a.png"_s << 8 << 8 << 7
        << u"cannot write a.png: the page handed 224 bytes of pixels for a picture of 8 × 8"_s;
}

void TestPictureWriting::refused()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, handedWidth);
    QFETCH(QString, error);
    QSignalSpy written(m_files.get(), &ViewerFiles::pictureWritten);
    const QString base64 = QString::fromLatin1(pixels(handedWidth, height).toBase64());
    QVariantMap answer = m_files->writePicture(1, name, width, height, base64, false, 0);
    // Refused at once, or (what only the pixels tell) in the signal.
    if (answer.value(u"ok"_s).toBool())
        answer = answerOf(written, 1);
    QCOMPARE(answer.value(u"ok"_s), QVariant(false));
    QVERIFY2(answer.value(u"error"_s).toString().startsWith(error),
             qPrintable(answer.value(u"error"_s).toString()));
    // Hidden files are listed too, so a temporary file left by a refused picture would be found.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPictureWriting::socketInEitherOrder_data()
{
    QTest::addColumn<bool>("pixelsFirst");
    QTest::newRow("the call, then the pixels") << false;
    QTest::newRow("the pixels, then the call") << true;
}

void TestPictureWriting::socketInEitherOrder()
{
    QFETCH(bool, pixelsFirst);
    // Asking for the way gives the address to connect to, secret included, so it comes before any
    // client.
    const QVariantMap way = m_files->pictureWay();
    QCOMPARE(way.value(u"ok"_s), QVariant(true));
    const QUrl url(way.value(u"url"_s).toString());
    // The loopback address: the socket is reached from this machine and not over the network.
    QCOMPARE(url.host(), u"127.0.0.1"_s);
    QWebSocket client;
    QSignalSpy connected(&client, &QWebSocket::connected);
    client.open(url);
    QVERIFY(connected.wait(30000));
    QSignalSpy written(m_files.get(), &ViewerFiles::pictureWritten);
    const QByteArray rgba = pixels(120, 90);
    if (pixelsFirst) {
        // The host answers a ping once it has read what came before it.
        QSignalSpy pong(&client, &QWebSocket::pong);
        // The pixels arrive under a job number no call has named yet, so the host has to keep them
        // until one does.
        client.sendBinaryMessage(message(9, rgba));
        client.ping();
        QVERIFY(pong.wait(30000));
        // Until the call comes nothing is written.
        QCOMPARE(written.size(), 0);
        QVERIFY(!QFileInfo::exists(m_work->filePath(u"way.png"_s)));
    }
    // The call carries no base64; the pixels travel on the socket, and the job number 9 is what
    // joins the two.
    QCOMPARE(m_files->writePicture(9, u"way.png"_s, 120, 90, QString(), false, 0).value(u"ok"_s),
             QVariant(true));
    if (!pixelsFirst)
        client.sendBinaryMessage(message(9, rgba));
    const QVariantMap answer = answerOf(written, 9);
    QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(answer.value(u"error"_s).toString()));
    compareWithFile(m_work->filePath(u"way.png"_s), rgba, 120, 90);
}

void TestPictureWriting::strangerIsSentAway()
{
    const QUrl url(m_files->pictureWay().value(u"url"_s).toString());
    QUrl stranger = url;
    // Host and port stay as they were and only the path changes, so it is the wrong path that gets
    // the client sent away.
    stranger.setPath(u"/0123456789abcdef0123456789abcdef"_s);
    QWebSocket client;
    QSignalSpy gone(&client, &QWebSocket::disconnected);
    client.open(stranger);
    QVERIFY(gone.wait(30000));
    QCOMPARE(client.state(), QAbstractSocket::UnconnectedState);
    // The page, which knows the secret, is kept.
    QWebSocket page;
    QSignalSpy pong(&page, &QWebSocket::pong);
    page.open(url);
    QTRY_COMPARE_WITH_TIMEOUT(page.state(), QAbstractSocket::ConnectedState, 30000);
    // Being connected could still be followed by a dismissal; the answer to a ping shows that the
    // host goes on serving this client.
    page.ping();
    QVERIFY(pong.wait(30000));
    QCOMPARE(page.state(), QAbstractSocket::ConnectedState);
}

namespace {

// Makes a frame of one opaque colour, four bytes a pixel, so a single pixel of the movie tells
// which frame it came from.
QByteArray filled(int width, int height, QRgb colour)
{
    QByteArray out;
    // The sum starts from a QByteArray so that each + appends a byte; between plain chars it would
    // add numbers.
    for (int i = 0; i < width * height; ++i)
        out += QByteArray(1, char(qRed(colour))) + char(qGreen(colour)) + char(qBlue(colour)) +
               char(255);
    return out;
}

} // namespace

void TestPictureWriting::movieFramesInTheOrderNamed()
{
    const QUrl url(m_files->pictureWay().value(u"url"_s).toString());
    QWebSocket client;
    QSignalSpy pong(&client, &QWebSocket::pong);
    client.open(url);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 30000);
    QSignalSpy taken(m_files.get(), &ViewerFiles::pictureWritten);
    // Opens the movie under a number, which each frame and the end have to name.
    const QVariantMap begun = m_files->beginMovie(u"frames.png"_s, 16, 8, 10);
    QVERIFY2(begun.value(u"ok"_s).toBool(), qPrintable(begun.value(u"error"_s).toString()));
    const int movie = begun.value(u"movie"_s).toInt();
    // The last two frames' pixels come first, the first frame's last.
    client.sendBinaryMessage(message(12, filled(16, 8, qRgb(0, 0, 255))));
    client.sendBinaryMessage(message(11, filled(16, 8, qRgb(0, 255, 0))));
    // The answer to this ping shows that the host has read both frames before any of them is
    // named.
    client.ping();
    QVERIFY(pong.wait(30000));
    for (int job : {10, 11, 12})
        QCOMPARE(m_files->movieFramePixels(movie, job, false).value(u"ok"_s), QVariant(true));
    // The pixels of 11 and 12 are there, but frame 10 was named first and has none yet, so the
    // others wait behind it unanswered.
    QCOMPARE(taken.size(), 0);
    client.sendBinaryMessage(message(10, filled(16, 8, qRgb(255, 0, 0))));
    for (int job : {10, 11, 12})
        QCOMPARE(answerOf(taken, job).value(u"ok"_s), QVariant(true));
    // Finishes the file, so it has to come before the movie is read.
    QVERIFY(m_files->endMovie(movie).value(u"ok"_s).toBool());
    const MovieRead read = readMovie(m_work->filePath(u"frames.png"_s));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.frames, 3);
    // Red was sent last and blue first; finding them the other way round shows that the naming
    // sets the order.
    QCOMPARE(read.first.pixel(3, 3), qRgb(255, 0, 0));
    QCOMPARE(read.last.pixel(3, 3), qRgb(0, 0, 255));
}

void TestPictureWriting::movieFrameOfAnotherSize()
{
    const QUrl url(m_files->pictureWay().value(u"url"_s).toString());
    QWebSocket client;
    client.open(url);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 30000);
    QSignalSpy taken(m_files.get(), &ViewerFiles::pictureWritten);
    const int movie = m_files->beginMovie(u"odd.mp4"_s, 16, 8, 10).value(u"movie"_s).toInt();
    // Accepted, because nothing is known of the pixels yet; the mismatch shows when they arrive.
    QVERIFY(m_files->movieFramePixels(movie, 1, false).value(u"ok"_s).toBool());
    // 8 × 8 × 4 is 256 bytes, where a frame of 16 × 8 takes 512.
    client.sendBinaryMessage(message(1, filled(8, 8, qRgb(1, 2, 3))));
    const QVariantMap answer = answerOf(taken, 1);
    QCOMPARE(answer.value(u"ok"_s), QVariant(false));
    QCOMPARE(answer.value(u"error"_s).toString(),
             u"cannot write odd.mp4: the page handed 256 bytes of pixels for a frame of 16 × 8"_s);
    // Nothing of it is left, and the movie is over.
    QVERIFY(!m_files->endMovie(movie).value(u"ok"_s).toBool());
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The encoder takes one frame at a time; frames handed faster than that
// wait with the host, unanswered (the page draws no further meanwhile),
// and each is taken in its turn as room comes: none lost, none out of order.
void TestPictureWriting::movieFramesPastTheEncodersRoomWait()
{
    const QUrl url(m_files->pictureWay().value(u"url"_s).toString());
    QWebSocket client;
    client.open(url);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 30000);
    QSignalSpy taken(m_files.get(), &ViewerFiles::pictureWritten);
    // A frame of this size is 1228800 bytes, so the twelve come to nearly 15 million.
    const QSize size(640, 480);
    const QVariantMap begun = m_files->beginMovie(u"many.png"_s, size.width(), size.height(), 10);
    QVERIFY2(begun.value(u"ok"_s).toBool(), qPrintable(begun.value(u"error"_s).toString()));
    const int movie = begun.value(u"movie"_s).toInt();
    constexpr int kFrames = 12;
    // Every frame named and sent before the host has taken any.
    for (int job = 1; job <= kFrames; ++job) {
        QCOMPARE(m_files->movieFramePixels(movie, job, false).value(u"ok"_s), QVariant(true));
        // The colour goes from blue to red with the job number: job 1 gives 21, job 6 gives 127
        // and job 12 gives 255.
        const int shade = 255 * job / kFrames;
        client.sendBinaryMessage(
            message(job, filled(size.width(), size.height(), qRgb(shade, 0, 255 - shade))));
    }
    for (int job = 1; job <= kFrames; ++job)
        QCOMPARE(answerOf(taken, job).value(u"ok"_s), QVariant(true));
    // answerOf() finds a job wherever its answer stands, so the loop above does not prove the
    // order; the order of the signals is checked here.
    QList<int> order;
    for (const QList<QVariant>& answer : taken)
        order << answer.at(0).toInt();
    QCOMPARE(order, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const QVariantMap ended = m_files->endMovie(movie);
    QVERIFY2(ended.value(u"ok"_s).toBool(), qPrintable(ended.value(u"error"_s).toString()));
    const MovieRead read = readMovie(m_work->filePath(u"many.png"_s));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.frames, kFrames);
    // The same whole-number division as in the loop: 255 / 12 is 21, so the first frame is (21, 0,
    // 234).
    QCOMPARE(read.first.pixel(5, 5), qRgb(255 / kFrames, 0, 255 - 255 / kFrames));
    QCOMPARE(read.last.pixel(5, 5), qRgb(255, 0, 0));
}

// Runs with a core application, without a display: the sockets and signals need its event loop,
// and QImage needs no window system.
QTEST_GUILESS_MAIN(TestPictureWriting)

#include "tst_picturewriting.moc"
