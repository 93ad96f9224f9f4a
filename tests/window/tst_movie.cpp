// movie in each format through the whole road (script box, command file,
// page, web channel, the host's encoder) in the real browser engine, read
// back by FFmpeg's own decoders.
#include "browserengine.h"
#include "filesizelimit.h"
#include "form1.h"
#include "moviereader.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "viewerfiles.h"
#include "workfiles.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The folder's files but the window's own command and reply files (and
// their temporary files), which it writes whenever a line runs.
QStringList folderFiles(const QString& folder)
{
    // Lists hidden and system entries too, so a temporary file left under a dotted name, or a link
    // whose target does not exist, is still seen.
    QStringList out;
    for (const QString& f : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                   QDir::NoDotAndDotDot | QDir::System)) {
        // Cutting one leading dot and comparing only the start leaves out both vaskcmd.js itself
        // and a temporary file such as .vaskcmd.js.abc.
        const QString bare = f.startsWith(u'.') ? f.mid(1) : f;
        if (!bare.startsWith(u"vaskcmd.js"_s) && !bare.startsWith(u"vaskreply.json"_s))
            out << f;
    }
    // Gives a fixed order, whatever order the folder lists in, so two results can be compared as
    // lists. A caller that adds a name has to sort again.
    out.sort();
    return out;
}

QString sizeText(QSize size)
{
    return u"%1 × %2"_s.arg(size.width()).arg(size.height());
}

// Three frames in XYZ format: an atom count, a name line, then three atoms. The first H moves from
// 1.0 to 1.1 to 1.2, so the frames differ, and a movie of the file has 3 frames.
const QByteArray kFrames = "3\nf1\nO 0 0 0\nH 1.0 0 0\nH 0 1 0\n"
                           "3\nf2\nO 0 0 0\nH 1.1 0 0\nH 0 1 0\n"
                           "3\nf3\nO 0 0 0\nH 1.2 0 0\nH 0 1 0\n";

} // namespace

// Each row opens a new window on the same working folder. Most tests send script lines through
// status and compare the reply, and then list the folder to prove that nothing unexpected was
// written.
class TestMovie : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void movieReadsBackLikeTheScreen_data();
    void movieReadsBackLikeTheScreen();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void hostChecksWhatThePageHands();
    void fullDiskLeavesNothing_data();
    void fullDiskLeavesNothing();

private:
    // Runs one line and gives the status of its reply. A reply without a status gives an empty
    // string, which fails the caller's comparison.
    QString status(const QString& script, int timeoutMs = 120000)
    {
        return m_page.run(script, timeoutMs).value(u"status"_s).toString();
    }
    QVariant evaluate(const QString& script) { return m_page.evaluate(script); }
    QString work(const QString& name) const { return QDir::current().absoluteFilePath(name); }
    QSize shownSize();
    // Calls the host's files object from the page, as any script there could.
    QVariantList askHost(const QString& calls, int answers);

    QTemporaryDir m_workDir;
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Built from m_form, so it must be declared after it. Its open call in init is what gives the
    // test its window, as nothing else here creates one.
    PageSession m_page{m_form, 10000, true};
    // What the folder holds after initTestCase; init deletes everything else.
    QStringList m_fixtures;
};

QSize TestMovie::shownSize()
{
    // Measures the canvas as laid out on the page. If there is no canvas the script gives no list
    // of two, and the result is the invalid QSize.
    const QVariantList size =
        evaluate(u"(function () { var c = document.querySelector('#viewer canvas'); "
                 "return [c.clientWidth, c.clientHeight]; })()"_s)
            .toList();
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

QVariantList TestMovie::askHost(const QString& calls, int answers)
{
    // The channel opens and answers later, so the script only starts the calls and returns true.
    // Each reply goes through put into window.__answers, as ok or as the error text, where the
    // test can poll for it.
    const QString ask = u"window.__answers = []; new QWebChannel(qt.webChannelTransport, "
                        "function (c) { var f = c.objects.vaskFiles; "
                        "function put(r) { window.__answers.push(r.ok ? 'ok' : r.error); } %1 }); "
                        "true"_s;
    if (!evaluate(ask.arg(calls)).toBool())
        return {};
    // Waits until the given number of replies is in. A timeout gives an empty list, so the
    // caller's check of the count fails.
    if (!QTest::qWaitFor([&] { return evaluate(u"window.__answers.length"_s).toInt() >= answers; },
                         20000))
        return {};
    return evaluate(u"window.__answers"_s).toList();
}

void TestMovie::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    writeText(u"water-frames.xyz"_s, kFrames);
    // Taken after both files are in place; a file added later would be deleted by the first init.
    m_fixtures = folderFiles(m_workDir.path());
}

void TestMovie::init()
{
    for (const QString& f : folderFiles(m_workDir.path())) {
        if (!m_fixtures.contains(f)) {
            const QFileInfo info(work(f));
            // isDir follows links, so the second test is needed: a link to a folder is removed as
            // a link, and the folder it points to keeps its contents.
            if (info.isDir() && !info.isSymLink())
                QDir(work(f)).removeRecursively();
            else
                QFile::remove(work(f));
        }
    }
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    // The frames are drawn by the viewer in the page, so an engine without WebGL is named here as
    // the cause, before the tests fail in less clear ways.
    QVERIFY2(m_page.state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestMovie::cleanup()
{
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestMovie::movieReadsBackLikeTheScreen_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QSize>("size"); // empty: the viewer's, even for mp4 and webm
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("tolerance");
    // An argument of 1 gives 30 frames, and 0.5 gives 15. The tolerance of 40 leaves room for a
    // lossy codec.
    QTest::newRow("mp4") << u"protease.pdb"_s << u"turn.mp4"_s << u"1"_s << QSize() << 30
                         << u"h264"_s << 40;
    // Asks for 641 by 361 and expects 640 by 360, since odd sizes are brought down to even ones.
    // The capital letters in the name check that the ending is matched in either case.
    QTest::newRow("mp4 at a size") << u"protease.pdb"_s << u"big.MP4"_s << u"0.5 641 361"_s
                                   << QSize(640, 360) << 15 << u"h264"_s << -1;
    QTest::newRow("webm") << u"protease.pdb"_s << u"turn.webm"_s << u"1"_s << QSize() << 30
                          << u"vp9"_s << 40;
    QTest::newRow("gif") << u"protease.pdb"_s << u"turn.gif"_s << u"1"_s << QSize() << 30
                         << u"gif"_s << 40;
    // The file has frames of its own, so the two arguments are the size alone, and each frame of
    // the file gives one of the movie.
    QTest::newRow("gif of a file's frames")
        << u"water-frames.xyz"_s << u"frames.gif"_s << u"300 200"_s << QSize(300, 200) << 3
        << u"gif"_s << -1;
    // PNG is lossless, so a much smaller tolerance holds here than for the other formats.
    QTest::newRow("animated png") << u"protease.pdb"_s << u"turn.png"_s << u"0.5"_s << QSize() << 15
                                  << u"apng"_s << 8;
}

void TestMovie::movieReadsBackLikeTheScreen()
{
    QFETCH(QString, load);
    QFETCH(QString, name);
    QFETCH(QString, arguments);
    QFETCH(QSize, size);
    QFETCH(int, frames);
    QFETCH(QString, codec);
    QFETCH(int, tolerance); // -1: the first frame is not compared with the screen
    // Turns the molecule and sets a background, so the picture cannot match by being the default
    // view.
    status(u"load "_s + load + u"; rotate x 20; background #203040"_s);
    const QVariantList view = m_page.state().value(u"view"_s).toList();
    // With no size given, the movie has the viewer's size. For h264 and vp9 clearing the lowest
    // bit makes it even, so 641 becomes 640 and 640 stays; gif and png keep an odd size.
    if (size.isEmpty()) {
        size = shownSize();
        if (codec == u"h264"_s || codec == u"vp9"_s)
            size = QSize(size.width() & ~1, size.height() & ~1);
    }
    // The screen as it stands, by the page's own drawing of the view not
    // smoothed (png smooths, the screen does not).
    const QSize shown = shownSize();
    // The page answers with a data URL; the part after the comma is the PNG in base64. The picture
    // is made at the full canvas size and then cropped from the top left to the movie's size,
    // which drops an odd last column or row.
    const QString url =
        m_page.evaluate(u"vaskPicture(%1, %2, 1, false)"_s.arg(shown.width()).arg(shown.height()))
            .toString();
    const QImage screen =
        QImage::fromData(QByteArray::fromBase64(url.mid(url.indexOf(u',') + 1).toLatin1()), "PNG")
            .copy(QRect(QPoint(0, 0), size));
    // Listed before the movie is made; the movie's name is added further down, so a leftover
    // temporary file would show as a difference.
    QStringList expected = folderFiles(m_workDir.path());

    QCOMPARE(status(u"movie %1 %2"_s.arg(name, arguments)),
             u"saved %1 (%2 frames, %3)"_s.arg(name).arg(frames).arg(sizeText(size)));
    // Reads the file itself, so codec, frame count and size come from what was written and not
    // from the reply.
    const MovieRead read = readMovie(work(name));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.codec, codec);
    QCOMPARE(read.frames, frames);
    QCOMPARE(read.size, size);
    if (codec == u"h264"_s)
        QVERIFY2(read.indexInFront, "the mp4 plays only once wholly loaded (moov at its end)");
    if (tolerance >= 0) {
        const int differs = blockDifference(read.first, screen, 8);
        QVERIFY2(differs <= tolerance, qPrintable(u"first frame differs by %1"_s.arg(differs)));
    }
    // Nothing but the movie was added, and the view is back where it was.
    expected << name;
    expected.sort();
    QCOMPARE(folderFiles(m_workDir.path()), expected);
    QCOMPARE(m_page.state().value(u"view"_s).toList(), view);
}

void TestMovie::refusalsWriteNothing_data()
{
    QTest::addColumn<QString>("script");
    // Only the start of the error; the test compares with startsWith, so more text may follow.
    QTest::addColumn<QString>("error");
    QTest::newRow("leaves the folder")
        << u"movie ../turn.mp4"_s
        << u"cannot write ../turn.mp4: the name leaves the working folder"_s;
    QTest::newRow("symlink named like the file")
        << u"movie link.webm 1"_s
        << u"cannot write link.webm: link.webm is a symbolic link, and vask does not write "
           "through links"_s;
    QTest::newRow("a folder of that name")
        << u"movie folder.gif 1"_s << u"cannot write folder.gif: folder.gif is a folder"_s;
    // The width of 1920 is allowed, and the height of 1200 is what passes the limit of 1080.
    QTest::newRow("too large") << u"movie big.mp4 1 1920 1200"_s
                               << u"a movie is at most 1920 × 1080 pixels"_s;
    QTest::newRow("not a movie")
        << u"movie turn.avi"_s << u"cannot write turn.avi: files ending in .avi are not written"_s;
}

void TestMovie::refusalsWriteNothing()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QTemporaryDir outside;
    // The link points to a file that does not exist in a second folder. A write through the link
    // would create it there, which the last check would find.
    QVERIFY(QFile::link(outside.filePath(u"elsewhere.webm"_s), work(u"link.webm"_s)));
    QVERIFY(QDir().mkdir(work(u"folder.gif"_s)));
    // Taken after the link and the folder are made, since both are set up for every row and must
    // still be there afterwards.
    const QStringList before = folderFiles(m_workDir.path());
    status(u"load protease.pdb"_s);
    const QString got = status(script);
    QVERIFY2(got.startsWith(u"error: %1: %2"_s.arg(script, error)), qPrintable(got));
    QCOMPARE(folderFiles(m_workDir.path()), before);
    QCOMPARE(folderFiles(outside.path()), QStringList());
}

void TestMovie::hostChecksWhatThePageHands()
{
    // Past the page's own checks, the host refuses names, sizes and frames
    // that are not pictures of the movie, and leaves nothing of the movie.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8).toBase64();
    const QStringList before = folderFiles(m_workDir.path());
    // The PNG used here is only the eight bytes of the signature, with no picture. Movie 7 was
    // never begun. The frame and end calls sit inside the reply to beginMovie because they need
    // the number it returns. Four refused begins, one stray frame, a begin, a frame, an end and
    // two writes make the 10 answers.
    const QVariantList answers =
        askHost(u"f.beginMovie('../m.mp4', 64, 64, 30, put);"
                "f.beginMovie('m.mp4', 4000, 64, 30, put);"
                "f.beginMovie('m.mp4', 63, 64, 30, put);"
                "f.beginMovie('m.pdb', 64, 64, 30, put);"
                "f.movieFrame(7, '%1', false, put);"
                "f.beginMovie('m.mp4', 64, 64, 30, function (r) { put(r);"
                " f.movieFrame(r.movie, btoa('#!/bin/sh'), false, put);"
                " f.endMovie(r.movie, put); });"
                "f.write('fake.mp4', btoa('not a movie at all'), put);"
                "f.write('fake.gif', '%1', put);"_s.arg(QString::fromLatin1(png)),
                10);
    const QStringList expected = {
        u"cannot write ../m.mp4: the name leaves the working folder"_s,
        u"cannot write m.mp4: a movie is at most 1920 × 1080 pixels (either way round), and "
        "4000 × 64 is not"_s,
        u"cannot write m.mp4: a movie of 63 × 64 pixels cannot be made; its width and height "
        "must be even"_s,
        u"cannot write m.pdb: movies are written as .mp4, .webm, .gif or .png files"_s,
        u"cannot write the movie: it is not being written"_s,
        u"ok"_s,
        // The frame is taken, and checked as it is encoded: its error is
        // the answer to the next call, here the end.
        u"ok"_s,
        u"cannot write m.mp4: the page handed a frame that is not a PNG or JPEG picture"_s,
        u"cannot write fake.mp4: the page handed bytes that are not an MP4 movie"_s,
        u"cannot write fake.gif: the page handed bytes that are not a GIF image"_s,
    };
    // The answers come in the order the host gave them, not the calls'.
    QCOMPARE(answers.size(), expected.size());
    QStringList left;
    for (const QVariant& a : answers)
        left << a.toString();
    // Each match is taken out of the list, so the two expected ok lines need two separate answers.
    for (const QString& e : expected) {
        const auto found = std::find_if(left.begin(), left.end(),
                                        [&](const QString& a) { return a.startsWith(e); });
        QVERIFY2(found != left.end(), qPrintable(e + u" not among: "_s + left.join(u" | "_s)));
        left.erase(found);
    }
    // One movie was really begun, so this also proves that its failed end removed what had been
    // written.
    QCOMPARE(folderFiles(m_workDir.path()), before);
}

void TestMovie::fullDiskLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("mp4") << u"full.mp4"_s;
    QTest::newRow("webm") << u"full.webm"_s;
    QTest::newRow("gif") << u"full.gif"_s;
}

void TestMovie::fullDiskLeavesNothing()
{
    // A full disk as a file size limit on this process, which is the host,
    // held only around the host's own calls (the engine's GPU thread in this
    // process cannot draw under it); the frames are pictures the page made.
    QFETCH(QString, name);
    status(u"load protease.pdb"_s);
    // The picture is made before the limit is set, as the drawing cannot run under it.
    QCOMPARE(status(u"png frame.png 640 480"_s), u"saved frame.png (640 × 480)"_s);
    const QString frame = QString::fromLatin1(readAll(work(u"frame.png"_s)).toBase64());
    // Calls the host's object directly and not through the page, so that nothing but these calls
    // runs under the limit.
    auto* files = m_form->findChild<ViewerFiles*>();
    QVERIFY(files);
    const QByteArray old = "the old movie";
    // An older movie under the same name, to prove that a failed one does not replace or damage
    // it.
    writeText(work(name), old);
    const QStringList before = folderFiles(m_workDir.path());
    // Declared outside the block so the checks can wait until the limit is gone.
    QVariantMap begun, answer;
    {
        const FileSizeLimit limit(4000);
        QVERIFY(limit.set());
        begun = files->beginMovie(name, 640, 480, 30);
        answer = begun;
        // The same frame is sent up to 60 times, stopping at the first refusal. A write error may
        // show only some frames later, and if all are taken it has to come from endMovie.
        for (int i = 0; i < 60 && answer.value(u"ok"_s).toBool(); ++i)
            answer = files->movieFrame(begun.value(u"movie"_s).toInt(), frame, false);
        if (answer.value(u"ok"_s).toBool())
            answer = files->endMovie(begun.value(u"movie"_s).toInt());
    }
    // The begin must have worked, or the failure below would not be one of writing frames.
    QVERIFY2(begun.value(u"ok"_s).toBool(), qPrintable(begun.value(u"error"_s).toString()));
    QCOMPARE(answer.value(u"ok"_s).toBool(), false);
    // The system's own text for a write past the file size limit, passed on with the file's name.
    QCOMPARE(answer.value(u"error"_s).toString(), u"cannot write %1: File too large"_s.arg(name));
    QCOMPARE(readAll(work(name)), old);
    QCOMPARE(folderFiles(m_workDir.path()), before);
}

int main(int argc, char* argv[])
{
    // As with every Qt program that sets up its engine early, this has to come before the
    // QApplication.
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestMovie test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_movie.moc"
