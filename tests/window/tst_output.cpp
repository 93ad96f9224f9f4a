// png, movie and save through the whole road: script box, command file,
// page, web channel, the host's writer, in the real browser engine.
#include "browserengine.h"
#include "filesizelimit.h"
#include "form1.h"
#include "moviereader.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "viewerfiles.h"
#include "webbrowser.h"
#include "workfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What a PNG file's chunks say: its size, the frame count its acTL gives
// (0 without one) and how many fcTL frames it holds.
struct PngChunks
{
    // True after the walk in readChunks met an IEND chunk and ended exactly on the last byte. A
    // wrong signature, a chunk cut short or stray bytes at the end leave it false.
    bool valid = false;
    quint32 width = 0;
    quint32 height = 0;
    // Stays 0 for a plain PNG, so comparing it with the expected count also tells an animation
    // from a still picture.
    quint32 declaredFrames = 0;
    int frameControls = 0;
    // Counts fdAT chunks, not frames: an encoder may split one frame over several, and a first
    // frame held in IDAT has none. Hence the test asks for a minimum here, not an exact number.
    int frameData = 0;
};

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 01 40 gives 320. The caller
// has to make sure that four bytes are there.
quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    // Plain char may be signed, and a byte such as 0x89 would then spread its sign over the higher
    // bits; as uchar it stays 137.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// Walks the file chunk by chunk and decodes no pixels, because an ordinary image reader would show
// the first frame and say nothing of the others. Checksums are stepped over, not compared.
PngChunks readChunks(const QString& path)
{
    PngChunks out;
    const QByteArray bytes = readAll(path);
    // The signature's length is given as 8 so that the comparison covers the eight bytes that open
    // a PNG file. Anything else returns with valid false and zero counts.
    if (!bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return out;
    qsizetype at = 8;
    bool ended = false;
    // A chunk takes at least 12 bytes, 4 each for length, type and checksum, so with fewer left
    // there is no further chunk to read.
    while (at + 12 <= bytes.size()) {
        const quint32 length = bigEndian(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        // A length reaching past the end means a file cut short. What was counted so far is
        // returned, but valid is still false, so callers check valid before the counts.
        if (at + 12 + qsizetype(length) > bytes.size())
            return out;
        if (type == "IHDR") {
            // The chunk's data begins 8 bytes in, after length and type. IHDR opens with the width
            // and then the height, four bytes each, hence the offsets 8 and 12.
            out.width = bigEndian(bytes, at + 8);
            out.height = bigEndian(bytes, at + 12);
        } else if (type == "acTL") {
            out.declaredFrames = bigEndian(bytes, at + 8);
        } else if (type == "fcTL") {
            ++out.frameControls;
        } else if (type == "fdAT") {
            ++out.frameData;
        } else if (type == "IEND") {
            ended = true;
        }
        // The length covers the data alone. An IHDR with its 13 bytes of data, starting at 8,
        // leads to the next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    out.valid = ended && at == bytes.size();
    return out;
}

// Three frames of one water molecule whose first hydrogen moves from 1.0 to 1.1 to 1.2. The movie
// test expects one picture for each of the three.
const QByteArray kFrames = "3\nf1\nO 0 0 0\nH 1.0 0 0\nH 0 1 0\n"
                           "3\nf2\nO 0 0 0\nH 1.1 0 0\nH 0 1 0\n"
                           "3\nf3\nO 0 0 0\nH 1.2 0 0\nH 0 1 0\n";

} // namespace

// The tests share two temporary folders for the whole run, but get a new window and report for
// each data row. They drive the page through run() and status(), then judge the files left on disk
// as well as the text the page answers.
class TestOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pngHasTheSizeAndTheSceneColours_data();
    void pngHasTheSizeAndTheSceneColours();
    void averagingOnTheGlIsTheScriptsAveraging_data();
    void averagingOnTheGlIsTheScriptsAveraging();
    void ownFramebufferDrawsTheCanvasPicture_data();
    void ownFramebufferDrawsTheCanvasPicture();
    void movieIsAnAnimatedPngOfTheTurnOrTheFrames_data();
    void movieIsAnAnimatedPngOfTheTurnOrTheFrames();
    void savedAtomsLoadBack_data();
    void savedAtomsLoadBack();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void hostChecksWhatThePageAsks();
    void fullDiskKeepsTheOldFile();
    void helpExamplesWrite();
    void pocketSessionEndsInPicturesAndCoordinates();

private:
    // Runs a script in the page and returns the resulting state, from which the tests read entries
    // such as "status" and "failed". The default limit is a minute, as drawing and writing large
    // pictures takes longer than an ordinary statement.
    QVariantMap run(const QString& script, int timeoutMs = 60000);
    QVariant evaluate(const QString& script);
    QVariantMap state() { return m_page.state(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs = 15000);
    QString status(const QString& script, int timeoutMs = 60000)
    {
        return run(script, timeoutMs).value(u"status"_s).toString();
    }
    // Resolves against the current folder, so it points into m_workDir only once initTestCase()
    // has made that folder current.
    QString work(const QString& name) const { return QDir::current().absoluteFilePath(name); }
    // The viewer's size on screen, as "W × H".
    QString shownSize();

    // The folder the program may write in. It is also the process's current folder, so the
    // relative names in scripts resolve here.
    QTemporaryDir m_workDir;
    // Stands for the rest of the disk: the tests point absolute names and symbolic links at it and
    // check that nothing in it changes.
    QTemporaryDir m_outside;
    // Declared before m_form so that it is destroyed after it: the window is opened with a plain
    // pointer to this report.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Built from m_form, so it has to stay declared after it; members are initialised in the order
    // of declaration. The window itself is opened later, in init().
    PageSession m_page{m_form, 10000, true};
    QStringList m_fixtures;
};

QVariant TestOutput::evaluate(const QString& script)
{
    return m_page.evaluate(script);
}

bool TestOutput::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    return m_page.waitForState(done, timeoutMs);
}

QVariantMap TestOutput::run(const QString& script, int timeoutMs)
{
    return m_page.run(script, timeoutMs);
}

// Asks the canvas for its size in CSS pixels and words it as the status line does, for example
// "800 × 600", so that the two can be compared as text. If the page has no two numbers to give,
// the result is an empty string.
QString TestOutput::shownSize()
{
    const QVariantList size =
        evaluate(u"(function () { var c = document.querySelector('#viewer canvas'); "
                 "return [c.clientWidth, c.clientHeight]; })()"_s)
            .toList();
    return size.size() == 2 ? u"%1 × %2"_s.arg(size[0].toInt()).arg(size[1].toInt()) : QString();
}

void TestOutput::initTestCase()
{
    // Started away from its own folder, as users do.
    QVERIFY(m_workDir.isValid());
    QVERIFY(m_outside.isValid());
    // Comes before the files are made: the names below are relative and would otherwise land in
    // the folder the test was started from.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    writeText(u"ethanol.xyz"_s, kEthanol);
    writeText(u"water-frames.xyz"_s, kFrames);
    // Listed after the fixtures are written, because init() removes whatever is not in this list.
    // A fixture added below this line would be gone before the first test.
    m_fixtures = filesIn(m_workDir.path());
}

void TestOutput::init()
{
    // Each test starts from the fixtures alone (and the command file).
    removeAllBut(m_workDir.path(), m_fixtures);
    // A new report for each row keeps the messages of one test from failing the next. It has to
    // exist before the window is opened with its pointer.
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    // Checked up front so that an engine without WebGL fails here with a clear reason, not later
    // as a blank picture.
    QVERIFY2(state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestOutput::cleanup()
{
    // The window goes before the messages are read, so anything reported while it closes counts
    // too, and before init() replaces the report it points to.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestOutput::pngHasTheSizeAndTheSceneColours_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QSize>("size"); // empty: the viewer's own
    QTest::addColumn<bool>("transparent");
    QTest::newRow("the viewer's size") << QString() << QSize() << false;
    QTest::newRow("given size") << u"320 200"_s << QSize(320, 200) << false;
    QTest::newRow("large and tall") << u"1200 1600"_s << QSize(1200, 1600) << false;
    QTest::newRow("transparent") << u"300 300 transparent"_s << QSize(300, 300) << true;
    QTest::newRow("transparent at the viewer's size") << u"TRANSPARENT"_s << QSize() << true;
}

// Sets two pure colours that shading and smoothing cannot confuse, writes the picture and looks
// for them in the file. The size is checked twice, in the status text and in the image itself.
void TestOutput::pngHasTheSizeAndTheSceneColours()
{
    QFETCH(QString, arguments);
    QFETCH(QSize, size);
    QFETCH(bool, transparent);
    run(u"load ethanol.xyz"_s);
    QCOMPARE(status(u"background #ff0000; color #00ff00 elem C"_s),
             u"background #ff0000; color #00ff00 elem C"_s);
    const QString before = shownSize();
    // Kept to compare after the picture is made: drawing at another size must not leave the camera
    // on screen moved.
    const QVariantList view = state().value(u"view"_s).toList();
    // A default QSize counts as empty, which stands here for the size on screen; otherwise the
    // row's own size is expected.
    const QString shown =
        size.isEmpty() ? before : u"%1 × %2"_s.arg(size.width()).arg(size.height());
    const QString script = (u"png pic.png "_s + arguments).trimmed();
    QCOMPARE(status(script), u"saved pic.png (%1)"_s.arg(shown));

    const QImage image(work(u"pic.png"_s), "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(u"%1 × %2"_s.arg(image.width()).arg(image.height()), shown);
    // The corners are background: red, or nothing at all when transparent;
    // the middle has the molecule's green carbons.
    const QRgb corner = image.pixel(0, 0);
    // For a transparent picture only the alpha is compared, since a pixel with alpha 0 has no
    // visible colour to check.
    if (transparent)
        QCOMPARE(qAlpha(corner), 0);
    else
        QCOMPARE(corner, qRgb(255, 0, 0));
    int green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The limits leave room for shading, which darkens the green, and shut out edge pixels
            // mixed with the red background. Half-transparent edges are left out by the alpha
            // test.
            green += qAlpha(p) == 255 && qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100;
        }
    }
    // At least one pixel in 400 must be green: more than 160 of the 64,000 in a 320 × 200 picture.
    // An empty scene fails here although its corner is right.
    QVERIFY2(green > image.width() * image.height() / 400,
             qPrintable(u"only %1 green pixels"_s.arg(green)));
    // The screen shows what it showed.
    QCOMPARE(shownSize(), before);
    QCOMPARE(state().value(u"view"_s).toList(), view);
    QCOMPARE(state().value(u"background"_s).toString(), u"#ff0000"_s);
}

void TestOutput::averagingOnTheGlIsTheScriptsAveraging_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QSize>("size");
    // Labels, a dashed measure and sticks over a background, either way;
    // twice (4000 × 3000 drawn) and three times (1800 × 1200) the size.
    QTest::newRow("pocket, opaque") << kPocketSession << false << QSize(2000, 1500);
    QTest::newRow("pocket, transparent") << kPocketSession << true << QSize(2000, 1500);
    QTest::newRow("ethanol, three times")
        << u"load ethanol.xyz; background #ff0000; color #00ff00 all"_s << false << QSize(600, 400);
}

// Has the page average one scene on the GL and in script, and compares the two results channel by
// channel. The scene must load without failure first, or two empty pictures would agree.
void TestOutput::averagingOnTheGlIsTheScriptsAveraging()
{
    QFETCH(QString, scene);
    QFETCH(bool, transparent);
    QFETCH(QSize, size);
    QVERIFY(!run(scene).value(u"failed"_s).toBool());
    const QVariantMap both = evaluate(u"vaskAveragedBothWays(%1, %2, %3)"_s.arg(size.width())
                                          .arg(size.height())
                                          .arg(transparent ? u"true"_s : u"false"_s))
                                 .toMap();
    // Without this a fall back to script would compare the script's averaging with itself and
    // pass.
    QVERIFY2(both.value(u"onGl"_s).toBool(), "the GL did not average the picture down");
    // More than one pixel in 50 has to belong to the molecule, 60,000 of the 3,000,000 at 2000 ×
    // 1500, so that agreement does not come from background alone.
    QVERIFY2(both.value(u"shaded"_s).toInt() > size.width() * size.height() / 50,
             qPrintable(u"%1 pixels of the molecule"_s.arg(both.value(u"shaded"_s).toInt())));
    // The script rounds linear light to 4096 steps on the way back.
    QVERIFY2(both.value(u"most"_s).toInt() <= 2,
             qPrintable(u"channels differ by up to %1"_s.arg(both.value(u"most"_s).toInt())));
}

void TestOutput::ownFramebufferDrawsTheCanvasPicture_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("onGl");
    // The pocket's labels in front, its dashed measure and sticks; a
    // picture taller than wide (the camera's shape told to 3Dmol, not the
    // canvas's); three times the size. Averaged in script (the window's
    // way) and on the GL from our framebuffer's texture (runs without one).
    QTest::newRow("pocket, opaque") << kPocketSession << false << QSize(2000, 1500) << false;
    QTest::newRow("pocket, transparent") << kPocketSession << true << QSize(2000, 1500) << false;
    QTest::newRow("pocket, upright") << kPocketSession << false << QSize(900, 1600) << false;
    QTest::newRow("ethanol, three times")
        << u"load ethanol.xyz; background #ff0000; color #00ff00 all"_s << false << QSize(600, 400)
        << false;
    QTest::newRow("pocket, opaque, on the GL")
        << kPocketSession << false << QSize(2000, 1500) << true;
    QTest::newRow("pocket, transparent, on the GL")
        << kPocketSession << true << QSize(2000, 1500) << true;
    QTest::newRow("pocket, upright, on the GL")
        << kPocketSession << false << QSize(900, 1600) << true;
    QTest::newRow("ethanol, three times, on the GL")
        << u"load ethanol.xyz; background #ff0000; color #00ff00 all"_s << false << QSize(600, 400)
        << true;
}

void TestOutput::ownFramebufferDrawsTheCanvasPicture()
{
    QFETCH(QString, scene);
    QFETCH(bool, transparent);
    QFETCH(QSize, size);
    QFETCH(bool, onGl);
    QVERIFY(!run(scene).value(u"failed"_s).toBool());
    // The view is kept as JSON text, so the comparison at the end is exact, down to the last digit
    // of each number.
    const QString shown = evaluate(u"JSON.stringify(vaskState().view)"_s).toString();
    const QString t = transparent ? u"true"_s : u"false"_s;
    const QString g = onGl ? u"true"_s : u"false"_s;
    // The two option sets differ only in ownFramebuffer. The last arg() call fills %3 and %4
    // together, wherever they stand, so the upright GL row asks for (900, 1600, { onGl: true,
    // transparent: false }, { onGl: true, ownFramebuffer: true, transparent: false }).
    const QVariantMap both =
        evaluate(u"vaskPicturesCompared(%1, %2, { onGl: %4, transparent: %3 }, "
                 "{ onGl: %4, ownFramebuffer: true, transparent: %3 })"_s.arg(size.width())
                     .arg(size.height())
                     .arg(t, g))
            .toMap();
    const QVariantList ways = both.value(u"ways"_s).toList();
    // Checked before the list is indexed below; an answer with fewer entries fails here instead of
    // being read out of range.
    QCOMPARE(ways.size(), 2);
    // Both drawn larger and averaged the same way; only where they were drawn differs.
    QCOMPARE(ways[0].toList(), ways[1].toList());
    // The first entry is how many times larger the picture was drawn. Below 2 there would be no
    // averaging to compare. A missing entry reads as 0 and fails as well.
    QVERIFY(ways[0].toList().value(0).toInt() >= 2);
    // Equal ways could both have fallen back to script, so the row's choice of GL or script is
    // confirmed too.
    QCOMPARE(ways[1].toList().value(2).toBool(), onGl);
    QVERIFY2(both.value(u"shaded"_s).toInt() > size.width() * size.height() / 50,
             qPrintable(u"%1 pixels of the molecule"_s.arg(both.value(u"shaded"_s).toInt())));
    QVERIFY2(both.value(u"most"_s).toInt() <= 2,
             qPrintable(u"channels differ by up to %1"_s.arg(both.value(u"most"_s).toInt())));
    // The screen is as it was.
    QCOMPARE(evaluate(u"JSON.stringify(vaskState().view)"_s).toString(), shown);
}

void TestOutput::movieIsAnAnimatedPngOfTheTurnOrTheFrames_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("frames");
    // A turn is drawn at 30 frames a second: 1 second gives 30 frames and half a second 15. With
    // no length given, a file of several frames yields one picture per frame.
    QTest::newRow("a turn of one second") << u"ethanol.xyz"_s << u"1"_s << 30;
    QTest::newRow("a turn of half a second") << u"ethanol.xyz"_s << u"0.5"_s << 15;
    QTest::newRow("the frames of a file") << u"water-frames.xyz"_s << QString() << 3;
}

void TestOutput::movieIsAnAnimatedPngOfTheTurnOrTheFrames()
{
    QFETCH(QString, load);
    QFETCH(QString, arguments);
    QFETCH(int, frames);
    // The rotation takes the view off its starting position. Without it, a movie that ended by
    // resetting the view could still pass the comparison at the end.
    run(u"load "_s + load + u"; rotate x 20"_s);
    const QVariantMap before = state();
    const QString size = shownSize();
    QCOMPARE(status((u"movie turn.png "_s + arguments).trimmed()),
             u"saved turn.png (%1 frames, %2)"_s.arg(frames).arg(size));
    const PngChunks chunks = readChunks(work(u"turn.png"_s));
    QVERIFY(chunks.valid);
    QCOMPARE(u"%1 × %2"_s.arg(chunks.width).arg(chunks.height), size);
    QCOMPARE(chunks.declaredFrames, quint32(frames));
    QCOMPARE(chunks.frameControls, frames);
    // In an animated PNG the first frame can be the ordinary IDAT picture, so only the later ones
    // need fdAT: three frames need at least two.
    QVERIFY(chunks.frameData >= frames - 1);
    // A plain PNG reader shows the first frame.
    QVERIFY(!QImage(work(u"turn.png"_s), "PNG").isNull());
    // The view on screen ends where it started, on the same frame.
    const QVariantMap after = state();
    QCOMPARE(after.value(u"view"_s).toList(), before.value(u"view"_s).toList());
    QCOMPARE(after.value(u"frame"_s), before.value(u"frame"_s));
}

void TestOutput::savedAtomsLoadBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("atoms");
    QTest::newRow("pdb, every atom") << u"all.pdb"_s << QString() << 1912;
    // With -1 the test asks the page for the number of atoms before saving, instead of holding it
    // here.
    QTest::newRow("pdb, chain B") << u"b.pdb"_s << u"chain B"_s << -1;
    QTest::newRow("xyz, the ligand") << u"lig.xyz"_s << u"ligand"_s << 42;
    QTest::newRow("sdf, the ligand") << u"lig.sdf"_s << u"ligand"_s << 42;
    QTest::newRow("mol, the ligand") << u"lig.mol"_s << u"ligand"_s << 42;
    QTest::newRow("sdf, past 999 atoms") << u"many.sdf"_s << u"protein"_s << -1;
    QTest::newRow("into a subfolder") << u"sub/lig.pdb"_s << u"ligand"_s << 42;
}

// Saves a selection, loads the file in place of the protein and compares the total and the counts
// per element. Atoms lost, doubled or given another element on the way show up in one of them.
void TestOutput::savedAtomsLoadBack()
{
    QFETCH(QString, file);
    QFETCH(QString, selection);
    QFETCH(int, atoms);
    // Save does not make folders; a missing one is refused, as refusalsWriteNothing() checks. So
    // the subfolder has to be there beforehand.
    QVERIFY(QDir().mkpath(work(u"sub"_s)));
    run(u"load protease.pdb"_s);
    if (atoms < 0) {
        const QString counted = status(u"count "_s + selection);
        QVERIFY(counted.endsWith(u" atoms"_s));
        // Takes the first word of an answer such as "42 atoms". This works because count writes
        // plain digits, unlike load, which writes 1,912; with a comma toInt() would give 0 and
        // fail on the next line.
        atoms = counted.section(u' ', 0, 0).toInt();
        QVERIFY(atoms > 0);
    }
    // How many of each element the selection has, to find again in the file.
    const QString within = selection.isEmpty() ? u"all"_s : u"("_s + selection + u")"_s;
    QStringList elements;
    for (const QString& e : {u"C"_s, u"N"_s, u"O"_s, u"S"_s})
        elements << status(u"count "_s + within + u" and elem "_s + e);
    QCOMPARE(status((u"save "_s + file + u' ' + selection).trimmed()),
             u"saved %1 (%2 atoms)"_s.arg(file).arg(atoms));
    run(u"load "_s + file);
    QCOMPARE(status(u"count all"_s), u"%1 atoms"_s.arg(atoms));
    QStringList back;
    for (const QString& e : {u"C"_s, u"N"_s, u"O"_s, u"S"_s})
        back << status(u"count elem "_s + e);
    QCOMPARE(back, elements);
}

void TestOutput::refusalsWriteNothing_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("parent folder")
        << u"png ../out.png"_s << u"cannot write ../out.png: the name leaves the working folder"_s;
    QTest::newRow("absolute outside")
        << u"save <outside>/out.pdb"_s
        << u"cannot write <outside>/out.pdb: it is outside the working folder"_s;
    QTest::newRow("wrong extension")
        << u"save out.js"_s << u"cannot write out.js: files ending in .js are not written here"_s;
    QTest::newRow("symlink named like the file")
        << u"save link.pdb"_s
        << u"cannot write link.pdb: link.pdb is a symbolic link, and vask does not write through "
           "links"_s;
    QTest::newRow("symlink folder on the way")
        << u"movie away/turn.png 0.2"_s
        << u"cannot write away/turn.png: away is a symbolic link, and vask does not write "
           "through links"_s;
    QTest::newRow("a folder of that name")
        << u"png folder.png"_s << u"cannot write folder.png: folder.png is a folder"_s;
    QTest::newRow("folder missing")
        << u"save gone/out.pdb"_s << u"cannot write gone/out.pdb: the folder gone does not exist"_s;
    // A session (.vsk) goes the same way.
    QTest::newRow("session, parent folder")
        << u"save ../s.vsk"_s << u"cannot write ../s.vsk: the name leaves the working folder"_s;
    QTest::newRow("session, absolute outside")
        << u"save <outside>/s.vsk"_s
        << u"cannot write <outside>/s.vsk: it is outside the working folder"_s;
    QTest::newRow("session, symlink named like the file")
        << u"save link.vsk"_s
        << u"cannot write link.vsk: link.vsk is a symbolic link, and vask does not write through "
           "links"_s;
    QTest::newRow("session, symlink folder on the way")
        << u"save away/s.vsk"_s
        << u"cannot write away/s.vsk: away is a symbolic link, and vask does not write through "
           "links"_s;
    QTest::newRow("session, a folder of that name")
        << u"save folder.vsk"_s << u"cannot write folder.vsk: folder.vsk is a folder"_s;
    QTest::newRow("session, folder missing")
        << u"save gone/s.vsk"_s << u"cannot write gone/s.vsk: the folder gone does not exist"_s;
    QTest::newRow("session with a selection")
        << u"save s.vsk ligand"_s
        << u"a session holds everything shown; save s.vsk takes no selection"_s;
}

// Sets out a trap for each kind of name, runs the statement and then compares both folders with
// their listings from before. A refusal that still left a file behind, even a temporary one,
// fails.
void TestOutput::refusalsWriteNothing()
{
    QFETCH(QString, script);
    QFETCH(QString, reason);
    // The folder's path is known only at run time, so the rows hold a placeholder. It is replaced
    // in the script and in the reason alike, because the message repeats the name.
    script.replace(u"<outside>"_s, m_outside.path());
    reason.replace(u"<outside>"_s, m_outside.path());
    const QString precious = m_outside.filePath(u"precious.pdb"_s);
    const QByteArray kept = "someone else's file\n";
    writeText(precious, kept);
    // The links point at a file that exists, so a write that followed one would change its bytes,
    // which are compared below.
    QVERIFY(QFile::link(precious, work(u"link.pdb"_s)));
    QVERIFY(QFile::link(precious, work(u"link.vsk"_s)));
    QVERIFY(QFile::link(m_outside.path(), work(u"away"_s)));
    QVERIFY(QDir().mkdir(work(u"folder.png"_s)));
    QVERIFY(QDir().mkdir(work(u"folder.vsk"_s)));
    // Both listings are taken after the links and folders are made, so that any difference is the
    // script's doing.
    const QStringList outsideBefore = filesIn(m_outside.path());
    const QStringList before = filesIn(m_workDir.path());

    // Something has to be shown, or a save could be refused for having no atoms and the name would
    // not be put to the test.
    run(u"load ethanol.xyz"_s);
    const QString got = status(script);
    // The message repeats the whole statement before the reason. Only its beginning is compared,
    // so the text may go on after the reason.
    QVERIFY2(got.startsWith(u"error: %1: %2"_s.arg(script, reason)), qPrintable(got));
    QCOMPARE(filesIn(m_workDir.path()), before);
    QCOMPARE(filesIn(m_outside.path()), outsideBefore);
    QCOMPARE(readAll(precious), kept);
    // This name lies in the parent of the working folder, which neither listing covers, so it is
    // looked for on its own.
    QVERIFY(!QFileInfo::exists(QDir(m_workDir.path()).absoluteFilePath(u"../out.png"_s)));
    // The outside folder lasts for the whole run and init() clears only the working folder, so the
    // file is taken away here.
    QFile::remove(precious);
}

void TestOutput::hostChecksWhatThePageAsks()
{
    // Anything that runs script in the page can call the host's writer
    // directly, past the page's own checks; the host refuses the same names.
    const QString outsideName = m_outside.filePath(u"direct.png"_s);
    // The callbacks come later, so the script only starts the calls and ends in "true" to show
    // that it ran; the answers gather in window.__answers. The doubled backslashes reach
    // JavaScript as escapes, which it turns into the PNG signature before btoa encodes it.
    const QString ask =
        u"window.__answers = []; new QWebChannel(qt.webChannelTransport, function (c) {"
        " [%1].forEach(function (n) {"
        "  c.objects.vaskFiles.write(n, btoa('\\x89PNG\\r\\n\\x1a\\n'), function (r) {"
        "   window.__answers.push([n, r.ok, r.error || '']); }); }); }); true"_s;
    // The order matters: the first four names match the four reasons below by position, and the
    // last one is the name the host accepts.
    const QStringList names = {u"../direct.png"_s, outsideName, u"direct.sh"_s, u"bad\\name.png"_s,
                               u"direct.png"_s};
    QStringList quoted;
    for (const QString& n : names)
        quoted << u"'"_s + QString(n).replace(u"\\"_s, u"\\\\"_s) + u"'"_s;
    QVERIFY(evaluate(ask.arg(quoted.join(u','))).toBool());
    QVERIFY(QTest::qWaitFor(
        [&] { return evaluate(u"window.__answers.length"_s).toInt() == names.size(); }, 10000));
    QVariantList answers = evaluate(u"window.__answers"_s).toList();
    QCOMPARE(answers.size(), names.size());
    const QStringList reasons = {u"the name leaves the working folder"_s,
                                 u"it is outside the working folder"_s,
                                 u"files ending in .sh are not written"_s,
                                 u"the name holds a control character or a backslash"_s};
    for (const QVariant& a : answers) {
        const QVariantList answer = a.toList();
        // Answers are matched by name, not by position, so they may come back in any order.
        const int i = names.indexOf(answer[0].toString());
        QVERIFY(i >= 0);
        if (i == names.size() - 1) {
            QVERIFY2(answer[1].toBool(), qPrintable(answer[2].toString()));
        } else {
            QVERIFY(!answer[1].toBool());
            QVERIFY2(
                answer[2].toString().startsWith(u"cannot write %1: %2"_s.arg(names[i], reasons[i])),
                qPrintable(answer[2].toString()));
        }
    }
    QVERIFY(!QFileInfo::exists(outsideName));
    QVERIFY(!QFileInfo::exists(QDir(m_workDir.path()).absoluteFilePath(u"../direct.png"_s)));
    // The eight bytes of the signature are enough for the host to take the data as a PNG, and they
    // arrive on disk unchanged after the trip through base64.
    QCOMPARE(readAll(work(u"direct.png"_s)), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // Bytes for a picture that are not one are refused too.
    QVERIFY(
        evaluate(u"window.__answers = []; new QWebChannel(qt.webChannelTransport, function (c) {"
                 " c.objects.vaskFiles.write('fake.png', btoa('#!/bin/sh'), function (r) {"
                 "  window.__answers.push(r.error || 'ok'); }); }); true"_s)
            .toBool());
    // The list was emptied with the new call, so one entry is the answer to that call and not one
    // left from before.
    QVERIFY(QTest::qWaitFor([&] { return evaluate(u"window.__answers.length"_s).toInt() == 1; },
                            10000));
    QCOMPARE(evaluate(u"window.__answers[0]"_s).toString(),
             u"cannot write fake.png: the page handed bytes that are not a PNG image"_s);
    QVERIFY(!QFileInfo::exists(work(u"fake.png"_s)));
    // Text goes the same way, under the same rules.
    QVERIFY(
        evaluate(u"window.__answers = []; new QWebChannel(qt.webChannelTransport, function (c) {"
                 " c.objects.vaskFiles.writeText('../direct.pdb', 'END', function (r) {"
                 "  window.__answers.push(r.error || 'ok'); }); }); true"_s)
            .toBool());
    QVERIFY(QTest::qWaitFor([&] { return evaluate(u"window.__answers.length"_s).toInt() == 1; },
                            10000));
    QVERIFY2(evaluate(u"window.__answers[0]"_s)
                 .toString()
                 .startsWith(u"cannot write ../direct.pdb: the name leaves the working folder"_s),
             qPrintable(evaluate(u"window.__answers[0]"_s).toString()));
    QVERIFY(!QFileInfo::exists(QDir(m_workDir.path()).absoluteFilePath(u"../direct.pdb"_s)));
}

void TestOutput::fullDiskKeepsTheOldFile()
{
    // A full disk as a file size limit on this process, which is the host.
    // The limit is held only around the host's write itself: the engine's
    // own GPU thread in this process cannot draw under it, so the write is
    // asked of the window's ViewerFiles directly, with the bytes of a
    // picture the page made, and answers as the page would be answered.
    run(u"load protease.pdb"_s);
    QCOMPARE(status(u"png big.png 1500 1500"_s), u"saved big.png (1500 × 1500)"_s);
    const QByteArray picture = readAll(work(u"big.png"_s));
    // The picture must be larger than the limit set below, or the write would fit and nothing
    // would be tested.
    QVERIFY(picture.size() > 20000);
    // Found among the window's children and owned by it, so the pointer is good until cleanup()
    // closes the window.
    auto* files = m_form->findChild<ViewerFiles*>();
    QVERIFY(files);
    const QByteArray old = "\x89PNG\r\n\x1a\nthe old picture";
    writeText(work(u"keep.png"_s), old);
    // Listed with keep.png already in place. The same list after the failed write shows that no
    // half-written or temporary file stays behind.
    const QStringList before = filesIn(m_workDir.path());
    QVariantMap answer;
    {
        const FileSizeLimit limit(20000);
        QVERIFY(limit.set());
        answer = files->write(u"keep.png"_s, QString::fromLatin1(picture.toBase64()));
    }
    QCOMPARE(answer.value(u"ok"_s).toBool(), false);
    // "File too large" is the system's own text for a write past the file size limit; the host
    // passes it on after the name.
    QCOMPARE(answer.value(u"error"_s).toString(), u"cannot write keep.png: File too large"_s);
    QCOMPARE(readAll(work(u"keep.png"_s)), old);
    QCOMPARE(filesIn(m_workDir.path()), before);
    // With room again the same bytes go in whole.
    QCOMPARE(files->write(u"keep.png"_s, QString::fromLatin1(picture.toBase64()))
                 .value(u"ok"_s)
                 .toBool(),
             true);
    QCOMPARE(readAll(work(u"keep.png"_s)), picture);
}

void TestOutput::helpExamplesWrite()
{
    // The examples help gives for png, movie and save run as they stand
    // (the node tests run every other example).
    for (const QString& word : {u"png"_s, u"movie"_s, u"save"_s}) {
        run(u"load protease.pdb"_s);
        const QString help = status(u"help "_s + word);
        // The last match is taken because the example closes the help text; the bracket at its
        // very end is cut off below.
        const qsizetype at = help.lastIndexOf(u"(example: "_s);
        QVERIFY2(at >= 0 && help.endsWith(u')'), qPrintable(help));
        // "(example: " is 10 characters long. From a help text ending in "(example: png a.png)",
        // mid() leaves "png a.png)" and chopped(1) drops the bracket.
        const QString example = help.mid(at + 10).chopped(1);
        const QVariantMap after = run(example);
        QVERIFY2(!after.value(u"failed"_s).toBool(),
                 qPrintable(example + u" -> "_s + after.value(u"status"_s).toString()));
        QVERIFY2(after.value(u"status"_s).toString().startsWith(u"saved "_s),
                 qPrintable(after.value(u"status"_s).toString()));
    }
}

void TestOutput::pocketSessionEndsInPicturesAndCoordinates()
{
    // The movie is H.264: its width and height rounded down to even.
    const QStringList shown = shownSize().split(u" × "_s);
    QCOMPARE(shown.size(), 2);
    // Clearing the lowest bit rounds down to even: 801 becomes 800, and 600 stays as it is.
    const QSize even(shown[0].toInt() & ~1, shown[1].toInt() & ~1);
    const QString size = u"%1 × %2"_s.arg(even.width()).arg(even.height());
    // The statements are added straight onto the session text, so that text has to end its own
    // last line. The time limit is twice the usual one, since a large picture and a movie of 180
    // frames are made in one run.
    const QString got =
        status(kPocketSession + u"png pocket.png 2000 1500\nsave pocket.pdb pocket\n"
                                "movie pocket-turn.mp4\n"_s,
               120000);
    QCOMPARE(
        got,
        u"protease.pdb: 1,912 atoms, 2 chains, 207 residues; lig: 42 atoms; pocket: 242 atoms; "
        "distance 2.83 Å; saved pocket.png (2000 × "
        "1500); saved pocket.pdb (242 atoms); saved pocket-turn.mp4 (180 frames, %1)"_s.arg(size));
    QCOMPARE(QImage(work(u"pocket.png"_s), "PNG").size(), QSize(2000, 1500));
    const MovieRead movie = readMovie(work(u"pocket-turn.mp4"_s));
    // Checked before the other fields, so that a movie that cannot be read fails with the reader's
    // own reason.
    QVERIFY2(movie.ok, qPrintable(movie.error));
    QCOMPARE(movie.codec, u"h264"_s);
    QCOMPARE(movie.frames, 180);
    QCOMPARE(movie.size, even);
    run(u"load pocket.pdb"_s);
    QCOMPARE(status(u"count all"_s), u"242 atoms"_s);
    // In the reloaded file each atom named CA must still count as protein. Had the residues been
    // lost in saving, the first count would be smaller than the second.
    QCOMPARE(status(u"count protein and name CA"_s), status(u"count name CA"_s));
}

int main(int argc, char* argv[])
{
    // Comes before the QApplication, because Qt WebEngine needs some application-wide settings,
    // such as shared GL contexts, in place by then. This order is why main is written out here.
    configureBrowserEngine();
    QApplication app(argc, argv);
    // Made after the application and so destroyed before it; a window it still holds needs the
    // application to close.
    TestOutput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_output.moc"
