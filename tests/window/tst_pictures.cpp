// Smoothed pictures, views to come back to and sessions, through the whole
// road in the real browser engine: script box, page, web channel, host.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "viewerfiles.h"
#include "workfiles.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The most any channel of any pixel differs between two pictures of a size.
int largestDifference(const QImage& a, const QImage& b)
{
    // Pictures of different sizes have no pixels to pair, so they give 256, one more than two
    // 8-bit channels can differ, and fail whatever tolerance the caller allows.
    if (a.size() != b.size())
        return 256;
    // Both sides get the same 32-bit layout, so a scan line can be read as QRgb however the PNG
    // was stored. Two null pictures have equal sizes and no rows and give 0; a null one against a
    // real one gives 256.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The worst channel counts, not an average: one pixel whose blue is off by 3 makes the
            // result 3, however large the picture is.
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])),
                             std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col])),
                             std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return most;
}

// Pixels where the red background and the green molecule meet in one
// pixel (some of each), or, on a clear background, partly clear ones.
int inBetween(const QImage& image, bool transparent)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each comparison adds 0 or 1. An even mix of the two colours, about (128, 128, 0), is
            // counted; pure red (255, 0, 0) and pure green (0, 255, 0) both fall outside the red
            // range of 41 to 214.
            if (transparent)
                n += qAlpha(p) > 10 && qAlpha(p) < 245;
            else
                n += qRed(p) > 40 && qRed(p) < 215 && qGreen(p) > 40 && qBlue(p) < 60;
        }
    }
    return n;
}

// How many rows hold the label's white text (nothing else in the scene is white).
int textRows(const QImage& image)
{
    // Rows are counted from 0, so -1 stands for no white row found yet.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Blue keeps the scene out: the red background and the green molecule have hardly any,
            // so neither reaches 200 in all three channels.
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    // The span from the first white row to the last, both included: rows 10 to 14 give 5. Gaps
    // between lines of text count too, and a picture without text gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

// Each test gets a new window from init() and loses it in cleanup(), while the working folder and
// its two molecule files serve them all. Scripts go in through run() and status(); results are
// read back from the page's state, from the answers and from the files written.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pictureIsSmoothAndItsLabelsGrow_data();
    void pictureIsSmoothAndItsLabelsGrow();
    void linesGrowAsTheMoleculeDoes();
    void dpiIsThePrintSize();
    void viewSetGivesTheSamePictureBack();
    void sessionBringsBackTheSamePictureAndState();
    void sessionPutsBackWhatItDoesNotName_data();
    void sessionPutsBackWhatItDoesNotName();
    void sessionFileRunsOnlySessionStatements_data();
    void sessionFileRunsOnlySessionStatements();
    void fullDiskKeepsTheOldSession();

private:
    QVariantMap run(const QString& script, int timeoutMs = 60000) const
    {
        return m_page.run(script, timeoutMs);
    }
    // A refused script answers here as well, with its error text in place of the result, so a
    // failed comparison shows the reason.
    QString status(const QString& script, int timeoutMs = 60000) const
    {
        return run(script, timeoutMs).value(u"status"_s).toString();
    }
    // Right only after initTestCase(), which makes the working folder the current directory.
    QString work(const QString& name) const { return QDir::current().absoluteFilePath(name); }
    QSize shownSize() const;
    // The page's own drawing at a smoothing factor (1: not smoothed).
    QImage drawn(QSize size, int factor, bool transparent) const;
    // What the scene holds, to compare before and after.
    QVariantMap scene() const;

    QTemporaryDir m_workDir;
    QTemporaryDir m_outside;
    // Handed to the page as a plain pointer, so it is declared ahead of the window and destroyed
    // after it.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Takes m_form itself, since a unique_ptr cannot be copied, and so has to be declared after
    // it: members are built in the order of their declaration.
    PageSession m_page{m_form, 20000, true};
    // The names init() spares when it empties the working folder.
    QStringList m_fixtures;
};

QSize TestPictures::shownSize() const
{
    // The canvas is measured in CSS pixels, and the ratio turns them into device pixels: 400 × 300
    // at a ratio of 2 is 800 × 600.
    const QVariantList size =
        m_page
            .evaluate(
                u"(function () { var c = document.querySelector('#viewer canvas'); "
                "return [c.clientWidth * devicePixelRatio, c.clientHeight * devicePixelRatio]; "
                "})()"_s)
            .toList();
    // Without a pair of numbers the size is invalid, which no picture drawn has.
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

QImage TestPictures::drawn(QSize size, int factor, bool transparent) const
{
    // Goes straight to the page's drawing function, past the png statement and the file, so a test
    // can choose a smoothing factor itself.
    const QString url = m_page
                            .evaluate(u"vaskPicture(%1, %2, %3, %4)"_s.arg(size.width())
                                          .arg(size.height())
                                          .arg(factor)
                                          .arg(transparent ? u"true"_s : u"false"_s))
                            .toString();
    // The page answers with a data URL: a header, a comma, then the PNG in base64. An answer
    // without a comma gives a null image, which fails the callers' checks on size or content.
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0)
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()), "PNG");
}

QVariantMap TestPictures::scene() const
{
    QVariantMap s = m_page.state();
    QVariantMap out;
    // A key the page does not report is stored as an invalid value rather than left out, so a
    // value that disappears between two calls still makes the maps differ.
    for (const QString& key : {u"atoms"_s, u"models"_s, u"labels"_s, u"measures"_s, u"shapes"_s,
                               u"views"_s, u"projection"_s, u"background"_s, u"frame"_s,
                               u"quality"_s, u"spinning"_s, u"rocking"_s, u"surfaces"_s})
        out[key] = s.value(key);
    // Sorted, so that labels made again in another order still compare as equal.
    out[u"labelTexts"_s] = m_page.evaluate(u"vaskViewerLabels().sort()"_s);
    // One string for the looks of all atoms, in the order vaskInspect lists them. Atoms that come
    // back in another order with other looks therefore count as a difference.
    out[u"looks"_s] = m_page.evaluate(
        u"JSON.stringify(vaskInspect('all').map(function (a) { return [a.reps, a.color, "
        "a.colorscheme]; }))"_s);
    return out;
}

void TestPictures::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(m_outside.isValid());
    // Has to come before the two fixtures are made: both are named relative to the current
    // directory, as the scripts name them.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease.pdb"_s));
    writeText(u"ethanol.xyz"_s, kEthanol);
    // Listed last, once both fixtures are there; a file missing from this list would be deleted
    // before the first test.
    m_fixtures = filesIn(m_workDir.path());
}

void TestPictures::init()
{
    // Cleared before a test rather than after it, so files left by a test that failed halfway do
    // not reach the next one.
    removeAllBut(m_workDir.path(), m_fixtures);
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(m_page.state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestPictures::cleanup()
{
    // The window goes first, so whatever is reported while it closes is among the messages checked
    // next.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestPictures::pictureIsSmoothAndItsLabelsGrow_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::newRow("opaque") << false;
    QTest::newRow("transparent") << true;
}

void TestPictures::pictureIsSmoothAndItsLabelsGrow()
{
    QFETCH(bool, transparent);
    const QSize size(2000, 1500);
    // Pure red and pure green share no channel, which lets inBetween() tell a blended edge from
    // either, and leaves white to the label added later.
    QVERIFY(!run(u"load ethanol.xyz; style stick; background #ff0000; color #00ff00 all"_s)
                 .value(u"failed"_s)
                 .toBool());
    const QString words = transparent ? u" transparent"_s : QString();
    QCOMPARE(status(u"png smooth.png 2000 1500"_s + words), u"saved smooth.png (2000 × 1500)"_s);
    const QImage smooth(work(u"smooth.png"_s), "PNG");
    QCOMPARE(smooth.size(), size);
    // The same scene at the same size with factor 1, so smoothing is what sets the two counts
    // apart.
    const QImage plain = drawn(size, 1, transparent);
    QCOMPARE(plain.size(), size);
    const int smoothEdges = inBetween(smooth, transparent);
    const int plainEdges = inBetween(plain, transparent);
    // The floor of 100 keeps a nearly empty picture from passing: 30 plain edge pixels ask for 200
    // smoothed ones, 400 ask for 800.
    QVERIFY2(smoothEdges >= 2 * std::max(plainEdges, 100),
             qPrintable(u"%1 edge pixels smoothed, %2 not"_s.arg(smoothEdges).arg(plainEdges)));

    // A label's text grows with the picture: as the molecule, by the
    // picture's height over the viewer's.
    QVERIFY(!run(u"label elem O \"HOH\""_s).value(u"failed"_s).toBool());
    // Read before the large picture is made, to be compared again at the end.
    const QSize shown = shownSize();
    const int onScreen = textRows(drawn(shown, 1, transparent));
    QCOMPARE(status(u"png label.png 2000 1500"_s + words), u"saved label.png (2000 × 1500)"_s);
    const int inPicture = textRows(QImage(work(u"label.png"_s), "PNG"));
    const double grown = double(size.height()) / shown.height();
    // With a viewer 350 high the growth is 1500 / 350, about 4.29, so 10 rows on screen ask for at
    // least 39 in the picture. Fewer than 5 rows on screen would make the ratio too coarse to
    // judge.
    QVERIFY2(onScreen >= 5 && inPicture >= 0.9 * grown * onScreen,
             qPrintable(u"text %1 rows on screen, %2 in the picture (%3 × asked)"_s.arg(onScreen)
                            .arg(inPicture)
                            .arg(grown)));
    // The viewer as the README shows it (417 × 350): over 4 times as tall.
    if (shown.height() <= 375)
        QVERIFY2(inPicture >= 4 * onScreen, qPrintable(u"%1 / %2"_s.arg(inPicture).arg(onScreen)));
    // The screen is as it was: the labels' own size, the viewer's size.
    QCOMPARE(shownSize(), shown);
    QCOMPARE(textRows(drawn(shown, 1, transparent)), onScreen);
}

// The molecule's pixels: the green of its atoms, at least half lit.
int greenPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qGreen(p) > 100 && qRed(p) < 128;
        }
    return n;
}

void TestPictures::linesGrowAsTheMoleculeDoes()
{
    // GL lines are a pixel wide on screen; in a picture 4.3 times the
    // viewer's height they are drawn 4.3 times as wide as well as long, so
    // they cover about 4.3 squared times the pixels, not 4.3 times.
    QVERIFY(!run(u"load ethanol.xyz; style line; background #ff0000; color #00ff00 all"_s)
                 .value(u"failed"_s)
                 .toBool());
    const QSize shown = shownSize();
    const int onScreen = greenPixels(drawn(shown, 1, false));
    QCOMPARE(status(u"png lines.png 2000 1500"_s), u"saved lines.png (2000 × 1500)"_s);
    const int inPicture = greenPixels(QImage(work(u"lines.png"_s), "PNG"));
    const double grown = 1500.0 / shown.height();
    // At a viewer height of 350 the growth squared is about 18.4, and 0.6 of it asks for some 11
    // times the pixels. Lines that grew in length alone would reach about 4.3 times and fail. More
    // than 50 pixels on screen rule out an empty scene, where 0 against 0 would pass.
    QVERIFY2(
        onScreen > 50 && inPicture >= 0.6 * grown * grown * onScreen,
        qPrintable(u"%1 line pixels on screen, %2 in the picture"_s.arg(onScreen).arg(inPicture)));
}

void TestPictures::dpiIsThePrintSize()
{
    run(u"load ethanol.xyz"_s);
    QCOMPARE(status(u"png print.png 600 450 dpi 300"_s), u"saved print.png (600 × 450)"_s);
    const QImage image(work(u"print.png"_s), "PNG");
    QCOMPARE(image.size(), QSize(600, 450));
    // PNG stores dots per metre in whole numbers: 300 / 0.0254 is 11811.02, kept as 11811.
    QCOMPARE(image.dotsPerMeterX(), 11811);
    QCOMPARE(image.dotsPerMeterY(), 11811);
    const QString refused = status(u"png print.png dpi 5000"_s);
    QVERIFY2(refused.contains(u"'5000' is not a resolution from 72 to 1200 dots an inch"_s),
             qPrintable(refused));
}

void TestPictures::viewSetGivesTheSamePictureBack()
{
    QVERIFY(!run(kPocketSession).value(u"failed"_s).toBool());
    const QString view = status(u"view"_s);
    // Nine commas part ten values. The answer is itself a statement, which is run further down to
    // come back.
    QVERIFY2(view.startsWith(u"view set "_s) && view.count(u',') == 9, qPrintable(view));
    // Cut after the bracket, because the size that follows is the viewer's and differs from one
    // machine to another.
    QCOMPARE(status(u"png before.png"_s).left(18), u"saved before.png ("_s);
    run(u"rotate y 70; rotate x 30; zoom 130"_s);
    // Proves the camera has moved; otherwise setting the view again would show nothing.
    QVERIFY(status(u"view"_s) != view);
    QCOMPARE(status(view), view);
    QCOMPARE(status(u"view"_s), view);
    QCOMPARE(status(u"png after.png"_s).left(17), u"saved after.png ("_s);
    const QImage before(work(u"before.png"_s), "PNG");
    const QImage after(work(u"after.png"_s), "PNG");
    QVERIFY(!before.isNull());
    const int most = largestDifference(before, after);
    // Two levels of 255 are allowed for rounding in the drawing; a shifted edge would differ by
    // far more.
    QVERIFY2(most <= 2, qPrintable(u"pixels differ by up to %1 levels"_s.arg(most)));
    // A stored view comes back too, smoothly over half a second.
    QCOMPARE(status(u"view store pocket; rotate y 90"_s), u"view pocket stored"_s);
    QCOMPARE(status(u"view list"_s), u"views: pocket"_s);
    // The quarter turn after storing makes this a real move. The view is read right after it, so
    // the statement has to last until the move is over.
    run(u"view pocket 0.5"_s);
    QCOMPARE(status(u"view"_s), view);
}

void TestPictures::sessionBringsBackTheSamePictureAndState()
{
    // The view is stored before the second turn, so the stored view and the current one differ and
    // the session has to carry both.
    QVERIFY(!run(kPocketSession + u"background #203040; rotate y 30; view store side; "
                                  "rotate x 20; projection orthographic"_s)
                 .value(u"failed"_s)
                 .toBool());
    const QString view = status(u"view"_s);
    const QVariantMap before = scene();
    QVERIFY(status(u"png before.png"_s).startsWith(u"saved "_s));
    const QString saved = status(u"save s.vsk"_s);
    QVERIFY2(saved.startsWith(u"saved s.vsk ("_s) && saved.endsWith(u" statements)"_s),
             qPrintable(saved));
    const QByteArray text = readAll(work(u"s.vsk"_s));
    QVERIFY2(text.contains("\nload protease.pdb\n"), text.constData());
    // The file ends with the very statement that view printed, so nothing runs after the camera is
    // set.
    QVERIFY2(text.trimmed().endsWith(view.toUtf8()), text.constData());

    // Something else, then the session: the same scene.
    run(u"load ethanol.xyz; background white; projection perspective"_s);
    QVERIFY(!run(u"script s.vsk"_s).value(u"failed"_s).toBool());
    QCOMPARE(scene(), before);
    QCOMPARE(status(u"view"_s), view);
    QVERIFY(status(u"png after.png"_s).startsWith(u"saved "_s));
    int most = largestDifference(QImage(work(u"before.png"_s)), QImage(work(u"after.png"_s)));
    QVERIFY2(most <= 2, qPrintable(u"pixels differ by up to %1 levels"_s.arg(most)));

    // A new start of vask, and the session opened as a file is: the same.
    m_form.reset();
    // The same report serves the second window, so cleanup() checks the messages of both.
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY(!run(u"load s.vsk"_s).value(u"failed"_s).toBool());
    QCOMPARE(scene(), before);
    // The new window had no stored views of its own, so this one can have come from the session
    // file alone.
    QCOMPARE(status(u"view list"_s), u"views: side"_s);
    QVERIFY(status(u"png again.png"_s).startsWith(u"saved "_s));
    most = largestDifference(QImage(work(u"before.png"_s)), QImage(work(u"again.png"_s)));
    QVERIFY2(most <= 2, qPrintable(u"pixels differ by up to %1 levels"_s.arg(most)));
}

void TestPictures::sessionPutsBackWhatItDoesNotName_data()
{
    // What is done after the session was saved; the session names none of it.
    QTest::addColumn<QString>("after");
    // Each row has to change something that scene() records, because the test insists on a
    // difference before it runs the session.
    QTest::newRow("background") << u"background white"_s;
    QTest::newRow("projection") << u"projection orthographic"_s;
    QTest::newRow("quality") << u"quality smooth"_s;
    QTest::newRow("labels and measurements")
        << u"label lig residue; measure chain A and resi 25 and name CA, chain B and resi 25 and "
           "name CA"_s;
    QTest::newRow("surface") << u"show surface lig"_s;
    QTest::newRow("stored views") << u"view store other"_s;
    QTest::newRow("spin") << u"spin on"_s;
    // With add the protein stays loaded beside the new molecule, so the session has to remove
    // atoms as well as restore the style.
    QTest::newRow("another molecule") << u"load ethanol.xyz add; style sphere"_s;
}

void TestPictures::sessionPutsBackWhatItDoesNotName()
{
    QFETCH(QString, after);
    QVERIFY(!run(kPocketSession).value(u"failed"_s).toBool());
    QVERIFY(status(u"save s.vsk"_s).startsWith(u"saved s.vsk ("_s));
    // Once 3Dmol has drawn a see-through surface, it draws labels a little
    // otherwise (by up to 19 levels, and their alpha by 107), with or
    // without a session after it: the first picture, too, is taken after one.
    QVERIFY(!run(u"show surface lig; hide surface lig"_s).value(u"failed"_s).toBool());
    const QVariantMap before = scene();
    QVERIFY(status(u"png before.png"_s).startsWith(u"saved "_s));
    QVERIFY(!run(after).value(u"failed"_s).toBool());
    // Guards against a row that changes nothing, for which the comparison after the session would
    // pass without any work done.
    QVERIFY(scene() != before);

    QVERIFY(!run(u"script s.vsk"_s).value(u"failed"_s).toBool());
    QCOMPARE(scene(), before);
    QVERIFY(status(u"png after.png"_s).startsWith(u"saved "_s));
    const int most = largestDifference(QImage(work(u"before.png"_s)), QImage(work(u"after.png"_s)));
    QVERIFY2(most <= 2, qPrintable(u"pixels differ by up to %1 levels"_s.arg(most)));
}

void TestPictures::sessionFileRunsOnlySessionStatements_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("word");
    QTest::newRow("png") << u"png out.png"_s << u"png"_s;
    QTest::newRow("movie") << u"movie out.png 1"_s << u"movie"_s;
    QTest::newRow("save") << u"save out.pdb"_s << u"save"_s;
    QTest::newRow("script") << u"script other.txt"_s << u"script"_s;
    // The refused word comes second here, after a statement that is allowed, so looking at the
    // start of a line is not enough.
    QTest::newRow("after another on the line") << u"style stick; save s2.vsk"_s << u"save"_s;
}

void TestPictures::sessionFileRunsOnlySessionStatements()
{
    QFETCH(QString, line);
    QFETCH(QString, word);
    // There to be run: if the script statement got through, this file would leave an out.png
    // behind for the last check to find.
    writeText(work(u"other.txt"_s), "png out.png\n");
    writeText(work(u"bad.vsk"_s), "# a session\nload ethanol.xyz\n" + line.toUtf8() + "\n");
    const QStringList before = filesIn(m_workDir.path());
    for (const QString& how : {u"script"_s, u"load"_s}) {
        const QString got = status(how + u" bad.vsk"_s);
        QVERIFY2(got.startsWith(u"error: %1 bad.vsk: line 3 of bad.vsk: '%2' is not run from a "
                                "session file"_s.arg(how, word)),
                 qPrintable(got));
        // The load stands ahead of the refused line, yet no atoms are there: the file is checked
        // as a whole before its first statement runs.
        QCOMPARE(m_page.state().value(u"atoms"_s).toInt(), 0);
    }
    QCOMPARE(filesIn(m_workDir.path()), before);
}

void TestPictures::fullDiskKeepsTheOldSession()
{
    // As for the other written files (see withFullDisk).
    QVERIFY(!run(kPocketSession).value(u"failed"_s).toBool());
    QVERIFY(status(u"save s.vsk"_s).startsWith(u"saved s.vsk"_s));
    const QByteArray session = readAll(work(u"s.vsk"_s));
    // The window owns this object as its child, so the pointer is not deleted here and is good
    // only while m_form lives.
    auto* files = m_form->findChild<ViewerFiles*>();
    QVERIFY(files);
    const QByteArray old = "# the old session\nload ethanol.xyz\n";
    writeText(work(u"keep.vsk"_s), old);
    const QStringList before = filesIn(m_workDir.path());
    // Longer than the limit, as a session of many statements is.
    const QString text = QString::fromUtf8(session).repeated(200);
    QVariantMap answer;
    // Calls the writer directly, so the limit covers this one write and not the page's work; the
    // lambda carries the answer out.
    QVERIFY(withFullDisk(20000, [&] { answer = files->writeText(u"keep.vsk"_s, text); }));
    QCOMPARE(answer.value(u"ok"_s).toBool(), false);
    QCOMPARE(answer.value(u"error"_s).toString(), u"cannot write keep.vsk: File too large"_s);
    QCOMPARE(readAll(work(u"keep.vsk"_s)), old);
    // The same names as before also means that no half-written or temporary file is left.
    QCOMPARE(filesIn(m_workDir.path()), before);
}

int main(int argc, char* argv[])
{
    // Comes before the application object because some settings of the browser engine, such as
    // shared OpenGL contexts, take effect only if made by then.
    configureBrowserEngine();
    QApplication app(argc, argv);
    // Built after the application and so destroyed before it, along with any window it still
    // holds.
    TestPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pictures.moc"
