// The viewer as the user meets it in the window: what a screen grab of the
// window shows, the mouse, links dropped on it and its context menu. The
// page is drawn in a window of its own inside the widget window, so these
// go through that window, as the user's own input does.
#include "activation.h"
#include "browserengine.h"
#include "form1.h"
#include "pageprobe.h"
#include "recordingreport.h"
#include "scriptbox.h"
#include "webbrowser.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QQmlWebChannel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

// Sends mouse, wheel, drop and key events to a real form and its viewer window, then checks what
// reaches the screen, the clipboard, the widgets' signals or the page's own state. For each row
// init opens a new form and waits for the viewer to be on screen; cleanup destroys it and fails
// the row if it reported any message. Mouse positions come from middleOf, which asks the page
// where an element lies. Page and engine answer in their own time, so results are awaited with a
// deadline. Rows share one temporary working folder, which holds the files named without a path.
class TestViewer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole class, whereas init and cleanup surround every row, so a file left
    // in the folder by one test is still there for the next.
    void initTestCase();
    void init();
    void cleanup();

    void screenGrabOfTheWindowShowsTheViewer_data();
    void screenGrabOfTheWindowShowsTheViewer();
    void mouseTurnsAndZoomsTheView_data();
    void mouseTurnsAndZoomsTheView();
    void droppedLinksGoToTheWindowNotThePage_data();
    void droppedLinksGoToTheWindowNotThePage();
    void contextMenuCopiesTheStatusStrip();
    void statusStripShowsItsTooltip();
    void clickInTheViewerPutsTheFocusThere();
    void webChannelReachesThePage_data();
    void webChannelReachesThePage();
    void filesReachThePageByteForByte_data();
    void filesReachThePageByteForByte();

private:
    QVariant evaluate(const QString& script);
    QVariantMap state() { return m_page.state(); }
    bool waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs = 15000);
    QVariantMap run(const QString& script);
    // The middle of a page element, in the viewer window's coordinates.
    QPoint middleOf(const QString& selector);
    // Asked for at each use and not kept, because every row has a new form and with it a new
    // viewer window.
    QWindow* viewer() const { return m_form->WebBrowser2->viewerWindow(); }

    QTemporaryDir m_workDir;
    // The form holds a plain pointer to it, so its place before m_form matters: members are
    // destroyed in reverse order.
    std::unique_ptr<RecordingReport> m_report;
    std::unique_ptr<Form1> m_form;
    // Takes m_form itself by reference, a unique_ptr not being copyable, and opening the session
    // is what fills it. It therefore has to be declared after m_form.
    PageSession m_page{m_form, 10000, true};
};

QVariant TestViewer::evaluate(const QString& script)
{
    return m_page.evaluate(script);
}

bool TestViewer::waitForState(const std::function<bool(const QVariantMap&)>& done, int timeoutMs)
{
    return m_page.waitForState(done, timeoutMs);
}

QVariantMap TestViewer::run(const QString& script)
{
    return m_page.run(script);
}

QPoint TestViewer::middleOf(const QString& selector)
{
    // The selector is pasted into a JavaScript string in single quotes, so it must not contain
    // one. An element 640 wide starting at 0 has its middle at 320.
    const QVariantList box =
        evaluate(u"(function () { var r = document.querySelector('%1').getBoundingClientRect();"
                 u" return [r.left + r.width / 2, r.top + r.height / 2]; })()"_s.arg(selector))
            .toList();
    // Anything but a pair of numbers becomes the null point, which callers can test with isNull.
    // That point is also (0, 0), so a middle exactly in the corner would look the same.
    if (box.size() != 2)
        return {};
    // CSS pixels are the window's own at the test's scale of 1.
    return QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
}

void TestViewer::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // The molecule is copied from beside the test program. QFile::copy refuses to overwrite, which
    // is no hindrance in a folder just made.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_s,
                        u"caffeine.xyz"_s));
}

void TestViewer::init()
{
    // Cleanup has already destroyed the previous form, so nothing points to the report replaced
    // here.
    m_report = std::make_unique<RecordingReport>();
    QVERIFY(m_page.open(m_report.get()));
    QVERIFY(viewer());
    // A window not yet exposed has nothing drawn on the screen to grab and isn't ready for the
    // input the tests send.
    QVERIFY(QTest::qWaitForWindowExposed(viewer()));
}

void TestViewer::cleanup()
{
    // Destroyed before the check, so that messages reported during closing count as well.
    m_form.reset();
    QVERIFY2(m_report->messages.isEmpty(), qPrintable(m_report->messages.join(u'\n')));
}

void TestViewer::screenGrabOfTheWindowShowsTheViewer_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QColor>("expected");
    // Two colours show that the picture follows the command. A grab with red and blue swapped
    // would fail both rows.
    QTest::newRow("red") << u"#ff0000"_s << QColor(255, 0, 0);
    QTest::newRow("blue") << u"#0000ff"_s << QColor(0, 0, 255);
}

void TestViewer::screenGrabOfTheWindowShowsTheViewer()
{
    QFETCH(QString, colour);
    QFETCH(QColor, expected);
    run(u"background "_s + colour);
    // Away from the molecule (none is loaded) and from the status strip.
    const QPoint inViewer = m_form->WebBrowser2->mapToGlobal(QPoint(40, 40));
    // Called afresh at every try of the comparison below, so the form is raised again each time
    // and not just once.
    const auto pixel = [&] {
        // Other tests' windows may share the display and cover this one.
        m_form->raise();
        QCoreApplication::processEvents();
        // Window 0 stands for the whole screen, so the pixel is what is really displayed there,
        // not what the form would paint if asked.
        return QColor(m_form->screen()
                          ->grabWindow(0, inViewer.x(), inViewer.y(), 1, 1)
                          .toImage()
                          .pixel(0, 0));
    };
    // The page may draw the new background some time after the command has been answered, hence
    // the retries.
    QTRY_COMPARE_WITH_TIMEOUT(pixel(), expected, 5000);
}

void TestViewer::mouseTurnsAndZoomsTheView_data()
{
    // Which numbers of 3Dmol's view the gesture moves (some of them; no
    // other): [3] is the distance (zoom), [4..7] the rotation.
    QTest::addColumn<bool>("wheel");
    // Both ends of the range are included, so 3 to 3 means the one number at index 3.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("drag turns") << false << 4 << 7;
    QTest::newRow("wheel zooms") << true << 3 << 3;
}

void TestViewer::mouseTurnsAndZoomsTheView()
{
    QFETCH(bool, wheel);
    QFETCH(int, first);
    QFETCH(int, last);
    // Caffeine is C8H10N4O2, and 8 + 10 + 4 + 2 makes 24 atoms. The view is read only after this,
    // since loading a molecule may change it.
    QVERIFY(run(u"load caffeine.xyz"_s).value(u"atoms"_s).toInt() == 24);
    const QVariantList before = state().value(u"view"_s).toList();
    QCOMPARE(before.size(), 8);

    const QPoint middle = middleOf(u"#viewer"_s);
    QVERIFY(!middle.isNull());
    if (wheel) {
        // Qt counts 120 for one notch of an ordinary wheel, so 240 is two notches.
        QWheelEvent turn(middle, viewer()->mapToGlobal(middle), QPoint(), QPoint(0, 240),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewer(), &turn);
    } else {
        // The drag goes in five steps of (12, 4), 20 ms apart, because a page follows a drag by
        // its moves. The last step ends at (60, 20), where the button is released, so the release
        // adds no movement.
        QTest::mousePress(viewer(), Qt::LeftButton, {}, middle);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(viewer(), middle + QPoint(12 * step, 4 * step), 20);
        QTest::mouseRelease(viewer(), Qt::LeftButton, {}, middle + QPoint(60, 20), 20);
    }
    // True once some number inside the range has changed and none outside it. On a drag, a change
    // at index 3 makes it false whatever the rotation does. Values are compared exactly, as an
    // untouched number comes back unaltered.
    const auto moved = [&](const QVariantMap& s) {
        const QVariantList view = s.value(u"view"_s).toList();
        if (view.size() != 8)
            return false;
        bool movedInside = false;
        for (int i = 0; i < 8; ++i) {
            const bool changed = view[i].toDouble() != before[i].toDouble();
            if (i >= first && i <= last)
                movedInside |= changed;
            else if (changed)
                return false;
        }
        return movedInside;
    };
    QVERIFY(waitForState(moved, 5000));
}

void TestViewer::droppedLinksGoToTheWindowNotThePage_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("ctrl");
    QTest::newRow("one file") << QStringList{u"caffeine.xyz"_s} << false;
    QTest::newRow("two files with Ctrl")
        << QStringList{u"caffeine.xyz"_s, u"second molecule.xyz"_s} << true;
}

void TestViewer::droppedLinksGoToTheWindowNotThePage()
{
    QFETCH(QStringList, files);
    QFETCH(bool, ctrl);
    QList<QUrl> urls;
    // The space in the second name has to survive the way through a URL. That file isn't created
    // here, so the links must be passed on without a look at the disk.
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(QDir::current().absoluteFilePath(file));
    const QUrl page = m_form->WebBrowser2->url();
    // Both spies exist before the first event is sent, so no signal can slip by unseen.
    QSignalSpy dropped(m_form->WebBrowser2, &WebBrowser::filesDropped);
    QSignalSpy started(m_form->WebBrowser2, &WebBrowser::loadStarted);

    // The events keep only a pointer to the data, which therefore has to live until the drop has
    // been handled.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = middleOf(u"#viewer"_s);
    const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    // Enter, move and drop follow the order of a real drag. Sent by hand, the drop arrives even if
    // the enter was refused, so the signal checked below is the proof, not the delivery.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewer(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewer(), &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewer(), &drop);

    QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 5000);
    QCOMPARE(dropped[0][0].value<QList<QUrl>>(), urls);
    QCOMPARE(dropped[0][1].toBool(), ctrl);
    // The page stays: a command sent after the drop runs in it.
    QCOMPARE(run(u"echo still here"_s).value(u"status"_s).toString(), u"still here"_s);
    // Checked after a command has gone to the page and back, which gives an unwanted load time to
    // begin.
    QCOMPARE(started.size(), 0);
    QCOMPARE(m_form->WebBrowser2->url(), page);
}

void TestViewer::contextMenuCopiesTheStatusStrip()
{
    run(u"echo copied from the strip"_s);
    const QPoint strip = middleOf(u"#status"_s);
    QVERIFY(!strip.isNull());
    // Right-clicks the strip and waits for a menu. A closed menu may still be a child of the
    // widget, so only a visible one counts; null after five seconds means none came.
    const auto openMenu = [&]() -> QMenu* {
        QTest::mouseClick(viewer(), Qt::RightButton, {}, strip);
        QMenu* shown = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QMenu* menu : m_form->WebBrowser2->findChildren<QMenu*>(u"viewerMenu"_s))
                    if (menu->isVisible())
                        shown = menu;
                return shown != nullptr;
            },
            5000);
        return shown;
    };
    // Finds an entry by its exact text, or gives null. The check of the whole list below comes
    // before its first use, so both entries are known to be there.
    const auto action = [](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };

    QMenu* menu = openMenu();
    QVERIFY(menu);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    QCOMPARE(items, (QStringList{u"Copy"_s, u"Select All"_s}));
    // Nothing is selected yet.
    QVERIFY(!action(menu, u"Copy"_s)->isEnabled());
    // Triggering the action directly doesn't close the menu as a click would, so it is closed by
    // hand before the next right-click.
    action(menu, u"Select All"_s)->trigger();
    menu->close();

    // Emptied so that the text found at the end can come only from this Copy.
    QApplication::clipboard()->clear();
    menu = openMenu();
    QVERIFY(menu);
    QAction* copy = action(menu, u"Copy"_s);
    // Enabled now, though not the first time, which also shows that the selection survived the
    // second right-click.
    QVERIFY(copy->isEnabled());
    copy->trigger();
    menu->close();
    // The copy goes through the engine and may arrive late. The text is searched, not compared
    // whole, since Select All may take in more than the strip.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text().contains(u"copied from the strip"_s),
                             5000);
}

void TestViewer::statusStripShowsItsTooltip()
{
    run(u"echo shown in the tooltip"_s);
    const QPoint strip = middleOf(u"#status"_s);
    QVERIFY(!strip.isNull());
    // Two moves, the first five pixels to the left, so that the pointer really travels over the
    // strip even if it already stood at the middle.
    QTest::mouseMove(viewer(), strip - QPoint(5, 0));
    QTest::mouseMove(viewer(), strip);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
    QVERIFY2(QToolTip::text().contains(u"shown in the tooltip"_s), qPrintable(QToolTip::text()));
}

void TestViewer::clickInTheViewerPutsTheFocusThere()
{
    // QApplication names a focus widget only while one of its windows is active, so activation has
    // to come first.
    QVERIFY(activate(m_form.get()));
    // Focus starts in the text box, so its later move to the viewer is the click's doing. The
    // casts give both sides of the comparison one type, as the macro requires.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_form->Text1));

    QTest::mouseClick(viewer(), Qt::LeftButton, {}, middleOf(u"#viewer"_s));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_form->WebBrowser2));
    // And Tab goes on from the viewer's place in the order, both ways.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_form->Command2));
    // Shift+Tab reaches a Qt widget as the key Backtab with Shift held, so it is sent in that
    // form.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_form->WebBrowser2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_form->Command1));
}

void TestViewer::webChannelReachesThePage_data()
{
    QTest::addColumn<bool>("quickChannel");
    QTest::newRow("QWebChannel") << false;
    QTest::newRow("QQmlWebChannel") << true;
}

void TestViewer::webChannelReachesThePage()
{
    QFETCH(bool, quickChannel);
    // typeof doesn't throw for a name that was never declared, so a page without qt answers false
    // instead of raising an error.
    const QString hasTransport = u"typeof qt !== 'undefined' && !!qt.webChannelTransport"_s;
    // The window gives the page a channel of its own (the files it writes,
    // vaskFiles); it offers no object named host before this test's.
    const QString ownObjects =
        u"window.channelAnswer = null;"
        u"qt.webChannelTransport.onmessage = function (m) { channelAnswer = m.data; };"
        u"qt.webChannelTransport.send(JSON.stringify({type: 3, id: 1}));"_s;
    QVERIFY(evaluate(hasTransport).toBool());
    // Clears the answer before asking, so a filled one belongs to this question. It also takes
    // over onmessage: whoever listened there hears nothing more until the page is loaded again.
    evaluate(ownObjects);
    QString before;
    // The assignment sits inside the condition, so each try asks the page anew and the last answer
    // stays in the variable for the checks below.
    QTRY_VERIFY_WITH_TIMEOUT(!(before = evaluate(u"channelAnswer"_s).toString()).isEmpty(), 5000);
    QVERIFY2(before.contains(u"\"vaskFiles\""_s), qPrintable(before));
    // The quotes belong to the search, so only the whole name host matches, not a longer name
    // containing it.
    QVERIFY2(!before.contains(u"\"host\""_s), qPrintable(before));

    // Its own name differs from the one it is registered under, so the answer can show both the
    // name and the property behind it. Declared before the channel, it also outlives it.
    QObject host;
    host.setObjectName(u"the host's own name"_s);
    std::unique_ptr<QWebChannel> channel =
        quickChannel ? std::make_unique<QQmlWebChannel>() : std::make_unique<QWebChannel>();
    channel->registerObject(u"host"_s, &host);
    // The channel is set before the reload, so that the new page starts with it, and the spy is
    // ready before the button is clicked.
    m_form->WebBrowser2->setWebChannel(channel.get());
    QSignalSpy loaded(m_form->WebBrowser2, &WebBrowser::loadFinished);
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    QVERIFY(evaluate(hasTransport).toBool());
    // The channel's own first message: the host answers with the objects
    // it offers, by name.
    evaluate(ownObjects);
    QString answer;
    QTRY_VERIFY_WITH_TIMEOUT(!(answer = evaluate(u"channelAnswer"_s).toString()).isEmpty(), 5000);
    QVERIFY2(answer.contains(u"\"host\""_s), qPrintable(answer));
    // With its properties' values: the object itself is behind the name.
    QVERIFY2(answer.contains(u"the host's own name"_s), qPrintable(answer));

    // The form lives on until cleanup, while the channel ends with this function, so the widget
    // has to let go of it first.
    m_form->WebBrowser2->setWebChannel(nullptr);
}

void TestViewer::filesReachThePageByteForByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // All 256 values, zero, line ends and those above 127 among them, so a conversion to text on
    // the way would show. Repeated 16 * 1024 times they make 4,194,304 bytes.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    // A gzip file stays packed: the host adds no encoding for the engine to
    // undo, the page unpacks it itself.
    QTest::newRow("gzip") << u"packed.xyz.gz"_s << QByteArray("\x1f\x8b\x08\x00", 4) + everyByte;
    // Many times what the engine takes in one piece.
    QTest::newRow("large") << u"large.pdb"_s << everyByte.repeated(16 * 1024);
    // An empty file must still arrive as status 200 with length 0, not as an error; SHA-256 is
    // defined for no bytes too.
    QTest::newRow("empty") << u"empty.xyz"_s << QByteArray();
}

void TestViewer::filesReachThePageByteForByte()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing writes out what is still buffered; otherwise the page could read a file that is too
    // short.
    file.close();
    // Read as the page reads a molecule file, beside the command file.
    evaluate(
        u"window.served = null;"
        u"(function () {"
        u"  var x = new XMLHttpRequest();"
        u"  x.open('GET', new URL('%1', window.vaskCommandFile.url).href);"
        u"  x.responseType = 'arraybuffer';"
        u"  x.onload = function () {"
        u"    crypto.subtle.digest('SHA-256', x.response).then(function (d) {"
        u"      window.served = [x.status, x.response.byteLength, Array.from(new Uint8Array(d))"
        u"        .map(function (b) { return (b + 256).toString(16).slice(1); }).join('')];"
        u"    });"
        u"  };"
        u"  x.onerror = function () { window.served = 'failed'; };"
        u"  x.send();"
        u"})();"_s.arg(name));
    QVariant served;
    // Stays null while the request or the digest is under way. Success gives a list of status,
    // length and digest; a failed request gives a string, which ends the wait at once and then
    // fails the size check. The digest needs crypto.subtle, which browsers offer only in secure
    // contexts.
    QVERIFY(QTest::qWaitFor(
        [&] {
            served = evaluate(u"window.served"_s);
            return !served.isNull();
        },
        15000));
    const QVariantList got = served.toList();
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].toInt(), 200);
    QCOMPARE(got[1].toLongLong(), bytes.size());
    // The page writes each byte as two hex digits by adding 256 and dropping the first digit: 10
    // becomes 10a and then 0a. That keeps leading zeros, so the text can equal what toHex gives.
    QCOMPARE(
        got[2].toString(),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

// The exit code is Qt Test's count of failures, so zero means that all passed. As in any Qt
// program the QApplication has to exist before the first widget, and here the engine's settings
// come before even that.
int main(int argc, char* argv[])
{
    configureBrowserEngine();
    QApplication app(argc, argv);
    TestViewer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewer.moc"
