// Atoms answer the pointer, and files come in from the desktop: clicks,
// drags and hovers on the viewer, files given to the window and dropped on
// it, in the real browser engine.
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "viewerpointer.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The checks return only from this function when they fail: Qt Test records the failure, but the
// caller carries on with its next line. The file is closed, and so flushed, when it goes out of
// scope.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// Two atoms 2.5 Å apart, too far for a bond; and the same two in a second
// frame 3 Å apart.
const QByteArray kPair = "2\npair\nC -1.25 0 0\nO 1.25 0 0\n";
const QByteArray kPairFrames = "2\nf1\nC -1.25 0 0\nO 1.25 0 0\n2\nf2\nC -1.5 0 0\nO 1.5 0 0\n";
// Two carbons, one oxygen and six hydrogens, which the tests count on: 9 atoms alone, 2 + 9 = 11
// after a pair, 9 + 2 + 2 = 13 with two pairs.
const QByteArray kEthanol =
    "9\nethanol\nC -0.75 0 0\nC 0.75 0 0\nO 1.2 1.3 0\nH -1.1 -1 0\n"
    "H -1.1 0.5 0.9\nH -1.1 0.5 -0.9\nH 1.1 -0.5 0.9\nH 1.1 -0.5 -0.9\nH 2.1 1.3 0\n";

// Drag enter, move and drop of these URLs at `at`, as Qt delivers them to
// `target` (a widget, or the window the page is drawn in).
bool dropOn(QObject* target, QPoint at, const QList<QUrl>& urls, Qt::KeyboardModifiers modifiers)
{
    // The events keep only a pointer to this data. It can live on the stack because sendEvent
    // returns after the event has been handled, so it outlives all three.
    QMimeData mime;
    mime.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter gets neither move nor drop, and the caller sees false. After
    // an accepted enter the answer is that of the drop alone.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The widget a drop at `at` of `widget` goes to: the deepest one there that
// takes drops, as Qt looks for it.
QWidget* dropTarget(QWidget* widget, QPoint at)
{
    // childAt gives null where no child lies under the point; the widget itself is then the one to
    // start from.
    QWidget* w = widget->childAt(at);
    if (!w)
        w = widget;
    // Climbs from the deepest widget towards the window. If nothing on the way accepts drops, the
    // result is null.
    while (w && !w->acceptDrops())
        w = w->parentWidget();
    return w;
}

} // namespace

class TestPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clicksPickAndMeasure();
    void dragRotatesAndPicksNothing();
    void restingPointerShowsTheName();
    void picksAfterAnotherFrame();
    void proteinAnswersClicks();
    void filesGivenToTheWindow_data();
    void filesGivenToTheWindow();
    void droppedFiles_data();
    void droppedFiles();

private:
    QVariantMap run(const QString& script);
    QVariant evaluate(const QString& script);
    QVariantMap state() { return m_page.state(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs = 15000);
    // Where the first atom of `selection` stands in the viewer as drawn,
    // once the page has drawn what the last line did; (-1, -1) when it
    // never does or there is no such atom.
    QPoint shownAt(const QString& selection);
    QPoint atomAt(int index) { return shownAt(u"index %1"_s.arg(index)); }

    QTemporaryDir m_workDir;
    // Declared before the form so that it is destroyed after it: the page session is given a plain
    // pointer to this report when it opens.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Refers to m_form rather than owning a form, as a unique_ptr cannot be copied in, so it must
    // stay declared after it. Opening the session is what fills m_form; nothing else here does.
    PageSession m_page{m_form, 10000, true};
};

QVariant TestPointer::evaluate(const QString& script)
{
    return m_page.evaluate(script);
}

bool TestPointer::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    return m_page.waitForState(done, timeoutMs);
}

QVariantMap TestPointer::run(const QString& script)
{
    return m_page.run(script);
}

QPoint TestPointer::shownAt(const QString& selection)
{
    // A line is answered before its frame is drawn, and until then 3Dmol
    // places atoms by the last frame's view (on a fresh page, before the
    // load's zoom: a pair 16 pixels apart instead of 87), where a click
    // would pick them too.
    if (!waitForState([](const QVariantMap& s) { return !s.value(u"drawPending"_s).toBool(); }))
        return {-1, -1};
    const QVariantList xy = evaluate(u"vaskScreenPositions('%1')[0]"_s.arg(selection)).toList();
    if (xy.size() != 2)
        return {-1, -1};
    return QPointF(xy[0].toDouble(), xy[1].toDouble()).toPoint();
}

void TestPointer::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // The tests name their files relatively, in writes here and in load statements later, so the
    // current folder has to change before the first write.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    writeText(u"pair.xyz"_s, kPair);
    writeText(u"pair-frames.xyz"_s, kPairFrames);
    writeText(u"ethanol.xyz"_s, kEthanol);
    // The same two atoms under names that are awkward inside a load statement: a semicolon
    // separates statements, and a double quote ends a quoted name.
    writeText(u"semi;colon.xyz"_s, kPair);
    writeText(u"quote\"d.xyz"_s, kPair);
}

void TestPointer::init()
{
    // A fresh report for each test, made before the page opens because the session takes its
    // address. The old one can go, as cleanup has already destroyed the form that used it.
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY2(state().value(u"webgl"_s).toBool(), "no WebGL in the engine");
}

void TestPointer::cleanup()
{
    // The form goes first, so that messages reported while it closes are also in the list when it
    // is checked.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestPointer::clicksPickAndMeasure()
{
    QCOMPARE(run(u"load pair.xyz"_s).value(u"status"_s).toString(),
             u"pair.xyz: 2 atoms, 2 molecules"_s);
    ViewerPointer pointer(m_form.get());
    const QPoint carbon = atomAt(0), oxygen = atomAt(1);
    // This also stops the test when the page gives no positions: both points would then be (-1,
    // -1), at distance 0.
    QVERIFY2((oxygen - carbon).manhattanLength() > 40, "the atoms stand apart in the view");

    pointer.click(carbon);
    // The page answers a click in its own time, so the test waits for the status instead of
    // reading it at once.
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString() == u"picked: pair.xyz C (index 0) at -1.250 0.000 0.000";
    }));
    pointer.click(oxygen);
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString() == u"picked: pair.xyz O (index 1) at 1.250 0.000 0.000";
    }));
    // The second click added to the first pick instead of replacing it: two atoms are counted, and
    // their distance is 1.25 - (-1.25) = 2.50.
    QVariantMap s = run(u"measure picked; count picked"_s);
    QCOMPARE(s[u"status"_s].toString(), u"distance 2.50 Å; 2 atoms"_s);
    QCOMPARE(s[u"drawn"_s].toMap()[u"shapes"_s].toInt(), 1);

    // A click on empty space (a corner of the view) clears what was picked.
    pointer.click(QPoint(6, 6));
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString() == u"picked: none" && s[u"picked"_s].toInt() == 0;
    }));
    QCOMPARE(run(u"count picked"_s).value(u"status"_s).toString(), u"0 atoms"_s);
}

void TestPointer::dragRotatesAndPicksNothing()
{
    run(u"load pair.xyz"_s);
    ViewerPointer pointer(m_form.get());
    // Taken before the drag, as the wait below ends when the view differs from it.
    const QVariantList before = state().value(u"view"_s).toList();
    // Pressed on an atom, dragged away and released: a turn, not a pick.
    pointer.drag(atomAt(0), atomAt(0) + QPoint(60, 40));
    QVERIFY(waitForState([&](const QVariantMap& s) { return s[u"view"_s].toList() != before; }));
    // That no pick happens cannot be waited for, so a late one is given 200 ms to show itself
    // before the state is read.
    QTest::qWait(200);
    const QVariantMap s = state();
    QCOMPARE(s[u"picked"_s].toInt(), 0);
    QCOMPARE(s[u"status"_s].toString(), u"pair.xyz: 2 atoms, 2 molecules"_s);
}

void TestPointer::restingPointerShowsTheName()
{
    run(u"load pair.xyz"_s);
    ViewerPointer pointer(m_form.get());
    // The expected names are the element and the atom's index counted from 0, so the second atom
    // of the pair is "O 1".
    pointer.arrive(atomAt(1));
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"hoverName"_s].toString() == u"O 1"_s; }));
    // Beside the pointer, not under it.
    const QVariantList box =
        evaluate(u"(function () { var b = document.querySelector('.vask-hover')"
                 ".getBoundingClientRect(); return [b.left, b.top]; })()"_s)
            .toList();
    QCOMPARE(box.size(), 2);
    // Screen y grows downwards, so the box's top left corner must lie to the right of the atom and
    // below it.
    QVERIFY(box[0].toDouble() > atomAt(1).x() && box[1].toDouble() > atomAt(1).y());
    // Nothing is drawn while the pointer rests.
    const int frames = state().value(u"framesDrawn"_s).toInt();
    // An equal count after 700 ms shows that no redraw loop is left running by the hover.
    QTest::qWait(700);
    QCOMPARE(state().value(u"framesDrawn"_s).toInt(), frames);

    pointer.moveOutside();
    QVERIFY(
        waitForState([](const QVariantMap& s) { return s[u"hoverName"_s].toString() == u""_s; }));
    // Back on an atom, and then on empty space.
    pointer.arrive(atomAt(0));
    QVERIFY(waitForState(
        [](const QVariantMap& s) { return s[u"hoverName"_s].toString() == u"C 0"_s; }));
    pointer.move(QPoint(6, 6));
    QVERIFY(
        waitForState([](const QVariantMap& s) { return s[u"hoverName"_s].toString() == u""_s; }));
}

// Picks must hold on to atoms, not to places. The same two picks measure 1.5 - (-1.5) = 3.00 in
// frame 2 and 2.50 in frame 1, without another click.
void TestPointer::picksAfterAnotherFrame()
{
    run(u"load pair-frames.xyz; frame 2"_s);
    ViewerPointer pointer(m_form.get());
    pointer.click(atomAt(0));
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"picked"_s].toInt() == 1; }));
    pointer.click(atomAt(1));
    QVERIFY(waitForState([](const QVariantMap& s) { return s[u"picked"_s].toInt() == 2; }));
    QCOMPARE(run(u"measure picked"_s).value(u"status"_s).toString(), u"distance 3.00 Å"_s);
    // The same atoms in the first frame, and a molecule added beside them.
    QCOMPARE(run(u"measure off; frame 1; measure picked"_s).value(u"status"_s).toString(),
             u"distance 2.50 Å"_s);
    // With add the loaded molecule joins the pair, and the two picks must survive it; none of the
    // nine new atoms may be counted.
    run(u"load ethanol.xyz add"_s);
    QCOMPARE(run(u"count picked"_s).value(u"status"_s).toString(), u"2 atoms"_s);
}

void TestPointer::proteinAnswersClicks()
{
    // The README's protein as it loads: cartoon, the inhibitor in ball and stick.
    QVERIFY(QFile::copy(QStringLiteral(VASK_TEST_PROTEIN), u"protease-click.pdb"_s) ||
            QFile::exists(u"protease-click.pdb"_s));
    run(u"load protease-click.pdb"_s);
    ViewerPointer pointer(m_form.get());
    pointer.click(shownAt(u"resn ARQ and name O1"_s));
    QVERIFY(waitForState([](const QVariantMap& s) {
        return s[u"status"_s].toString().startsWith(u"picked: protease-click.pdb "_s);
    }));
    const QString first = state().value(u"status"_s).toString();
    pointer.click(shownAt(u"chain B and resi 50 and name CA"_s));
    QVERIFY(waitForState([&](const QVariantMap& s) {
        return s[u"picked"_s].toInt() == 2 && s[u"status"_s].toString() != first;
    }));
    QVERIFY2(run(u"measure picked"_s).value(u"status"_s).toString().startsWith(u"distance "_s),
             qPrintable(state().value(u"status"_s).toString()));
}

// Each row gives the names, then the atoms, models and status expected once all are handled. The
// first file that loads replaces what is shown and later ones are added, so the first row ends
// with 2 + 9 = 11 atoms in 2 models.
void TestPointer::filesGivenToTheWindow_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("atoms");
    QTest::addColumn<int>("models");
    QTest::addColumn<QString>("status");
    QTest::newRow("two files, the second added")
        << QStringList{u"pair.xyz"_s, u"ethanol.xyz"_s} << 11 << 2
        << u"pair.xyz: 2 atoms, 2 molecules; ethanol.xyz: 9 atoms, 1 molecule"_s;
    QTest::newRow("a ; in the name is part of it")
        << QStringList{u"semi;colon.xyz"_s} << 2 << 1 << u"semi;colon.xyz: 2 atoms, 2 molecules"_s;
    // The refusal does not stop the list: ethanol still loads, and both outcomes share one status.
    // The message shows the double quote as a single one.
    QTest::newRow("a double quote in the name is refused, the others load")
        << QStringList{u"quote\"d.xyz"_s, u"ethanol.xyz"_s} << 9 << 1
        << u"not loaded: %1/quote'd.xyz: its name holds a double quote, which a load statement "
           "cannot hold; rename the file; ethanol.xyz: 9 atoms, 1 molecule"_s.arg(
               QDir::currentPath());
    // The name is relative but the error holds the full path. One arg call fills both places
    // marked %1.
    QTest::newRow("not there: the page's load error")
        << QStringList{u"missing.pdb"_s} << 0 << 0
        << u"error: load \"%1/missing.pdb\": cannot read %1/missing.pdb (not found or not "
           "readable)"_s.arg(QDir::currentPath());
}

void TestPointer::filesGivenToTheWindow()
{
    QFETCH(QStringList, names);
    QFETCH(int, atoms);
    QFETCH(int, models);
    QFETCH(QString, status);
    // Read before the files are handed over; read later, it might already be the new tag, and the
    // wait would run out. A changed tag alone is not enough, as the page may still be busy
    // loading.
    const QVariant before = state().value(u"lastTag"_s);
    m_form->openFiles(names);
    QVERIFY(waitForState([&](const QVariantMap& s) {
        return s.value(u"lastTag"_s) != before && !s.value(u"busy"_s).toBool();
    }));
    const QVariantMap s = state();
    QCOMPARE(s[u"status"_s].toString(), status);
    QCOMPARE(s[u"atoms"_s].toInt(), atoms);
    QCOMPARE(s[u"models"_s].toInt(), models);
    // Sent as if typed: the output box shows the loads.
    QVERIFY2(m_form->Text2->toPlainText().contains(u"load \\\""_s),
             qPrintable(m_form->Text2->toPlainText()));
}

// Four rows, each place with and without Ctrl. The two dropped files replace the ethanol without
// it, leaving 2 models, and join it with Ctrl held, making 3.
void TestPointer::droppedFiles_data()
{
    QTest::addColumn<bool>("onViewer");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<int>("models");
    for (const bool onViewer : {false, true}) {
        const char* where = onViewer ? "on the viewer" : "beside the buttons";
        QTest::addRow("%s", where) << onViewer << false << 2;
        QTest::addRow("%s, Ctrl held", where) << onViewer << true << 3;
    }
}

void TestPointer::droppedFiles()
{
    QFETCH(bool, onViewer);
    QFETCH(bool, ctrl);
    QFETCH(int, models);
    run(u"load ethanol.xyz"_s);
    // Compared after each drop: a changed address would mean that the browser had navigated to the
    // dropped item.
    const QUrl page = m_form->WebBrowser2->url();
    // Where a user would drop: in the viewer (the window the page is drawn
    // in, which must not open the file in place of the page), or on the
    // window between the boxes and the viewer (Form1 itself takes it there).
    QObject* target = nullptr;
    QPoint at;
    if (onViewer) {
        target = m_form->WebBrowser2->viewerWindow();
        at = QRect(QPoint(), m_form->WebBrowser2->viewerWindow()->size()).center();
    } else {
        at = QPoint(320, 200);
        target = dropTarget(m_form.get(), at);
        // Makes sure the point is bare window. If the layout moved a drop-taking child there, the
        // row would no longer test the form's own handling.
        QCOMPARE(target, m_form.get());
    }
    QVERIFY(target);
    const QVariant before = state().value(u"lastTag"_s);
    const QList<QUrl> files{
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(u"pair.xyz"_s)),
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(u"semi;colon.xyz"_s))};
    QVERIFY(dropOn(target, at, files, ctrl ? Qt::ControlModifier : Qt::NoModifier));
    QVERIFY(waitForState([&](const QVariantMap& s) {
        return s.value(u"lastTag"_s) != before && !s.value(u"busy"_s).toBool();
    }));
    QVariantMap s = state();
    QCOMPARE(s[u"models"_s].toInt(), models);
    // Ethanol's 9 atoms count only with Ctrl: 9 + 2 + 2 = 13, otherwise 2 + 2 = 4.
    QCOMPARE(s[u"atoms"_s].toInt(), ctrl ? 9 + 2 + 2 : 2 + 2);
    QCOMPARE(m_form->WebBrowser2->url(), page);

    // Not a local file: refused, and the strip says why.
    const QVariant again = state().value(u"lastTag"_s);
    // The drop itself is still accepted; the refusal comes as a status, which moves the tag on
    // like a load does.
    QVERIFY(dropOn(target, at, {QUrl(u"https://example.org/x.pdb"_s)}, Qt::NoModifier));
    QVERIFY(waitForState([&](const QVariantMap& s) {
        return s.value(u"lastTag"_s) != again && !s.value(u"busy"_s).toBool();
    }));
    s = state();
    QCOMPARE(s[u"status"_s].toString(),
             u"not loaded: https://example.org/x.pdb: it is not a file on this computer (vask "
             "opens local files only)"_s);
    // A refused drop leaves the models as they were, although Ctrl is not held this time.
    QCOMPARE(s[u"models"_s].toInt(), models);
    QCOMPARE(m_form->WebBrowser2->url(), page);
}

int main(int argc, char* argv[])
{
    // Called before QApplication is constructed; keep that order. The test object is declared
    // after the application, so it and its members are destroyed while the application still
    // exists.
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestPointer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pointer.moc"
