// vask --run and vask -c as a user's shell runs them: the reports on
// standard output, errors on standard error, the pictures in the working
// folder, the exit status; on the display there is, without a window anyone
// sees, or with no display on a private one that ends with the run.
#include "batchprocess.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace batchtest;

namespace {

// Xlib's default error handler ends the process. noWindowOnTheScreen asks about windows that the
// run may destroy between two requests; with this handler such a request fails with a status
// instead of ending the test. Xlib ignores the returned value.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// A picture the engine drew: colours other than the black background.
int colours(const QImage& image)
{
    // Samples every fourth pixel both ways, so 640 × 480 gives 160 × 120 = 19200 samples. The
    // background counts as a colour too: a flat picture gives 1, an image that could not be read
    // 0.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

QStringList filesIn(const QString& folder)
{
    // Hidden and system entries are listed too, so that a dot file left behind shows up.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    // entryList has an order of its own, which ignores case by default; this is the plain string
    // order that scriptRuns also gives its expected list.
    names.sort();
    return names;
}

// The private display's folders (its cookie) in a temporary folder; Qt
// keeps a runtime folder of its own there too.
QStringList displayFolders(const QString& folder)
{
    return QDir(folder).entryList({u"vask-display-*"_s}, QDir::Dirs | QDir::Hidden);
}

constexpr char engineLine[] = "a line the engine's renderer wrote on its standard error";

// An engine whose renderer says engineLine on its standard error as it
// starts, as the engine's processes say what they will (its own log lines
// go to the same descriptor): the renderer is started through a wrapper,
// written into `folder`, that says it first.
void withTalkingEngine(QProcessEnvironment& env, const QString& folder)
{
    const QString wrapper = folder + u"/say-then-run"_s;
    QFile file(wrapper);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#!/bin/sh\necho \"" + QByteArray(engineLine) + "\" >&2\nexec \"$@\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
    }
    env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--renderer-cmd-prefix="_s + wrapper);
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scriptRuns_data();
    void scriptRuns();
    void failedStatementEndsTheRun_data();
    void failedStatementEndsTheRun();
    void relativeNamesWorkingFolderFirst_data();
    void relativeNamesWorkingFolderFirst();
    void pictureSizeFollowsTheViewer_data();
    void pictureSizeFollowsTheViewer();
    void viewerThatCannotStart_data();
    void viewerThatCannotStart();
    void noWindowOnTheScreen();
    void rendererDeathEndsTheRun();
    void engineLinesStayOffTheErrors_data();
    void engineLinesStayOffTheErrors();
    void privateDisplayEndsWithTheRun_data();
    void privateDisplayEndsWithTheRun();
    void runsAtOnceEachOnADisplayOfItsOwn();

private:
    // Path of the structure file, given at compile time; set once in initTestCase and only read
    // afterwards.
    QString m_protein;
};

void TestBatchRun::initTestCase()
{
    // Set before any test opens a display; the handler holds for the whole process.
    XSetErrorHandler(ignoreXError);
    m_protein = QStringLiteral(VASK_TEST_PROTEIN);
    QVERIFY(QFile::exists(m_protein));
    QVERIFY(QFile::exists(program()));
    // The rows that run on the display there is, and the Xlib calls in noWindowOnTheScreen, need
    // one. A failure here keeps all the tests from running.
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "no X display: run under xvfb-run");
}

void TestBatchRun::scriptRuns_data()
{
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<bool>("asScriptFile");
    // LC_ALL for the run, where it is not the test's own.
    QTest::addColumn<QString>("locale");
    QTest::newRow("--run, on the display there is") << true << true << QString();
    QTest::newRow("--run, no display: a private one") << false << true << QString();
    QTest::newRow("-c, no display") << false << false << QString();
    // Qt 6.8's engine processes each said on standard error that they
    // switched away from a locale that is not UTF-8.
    QTest::newRow("--run, a locale that is not UTF-8") << true << true << u"C"_s;
}

void TestBatchRun::scriptRuns()
{
    QFETCH(bool, withDisplay);
    QFETCH(bool, asScriptFile);
    QFETCH(QString, locale);
    // The run's TMPDIR is a folder apart from the working one, so the private display's folder
    // cannot appear in the listing of work.
    QTemporaryDir work, temp;
    QVERIFY(QFile::copy(m_protein, work.filePath(u"3aid.pdb"_s)));
    // For -c each newline becomes a semicolon, giving "count all;count ligand;png pocket.png 640
    // 480;", so an empty statement at the end has to be accepted as well.
    const QString statements = u"count all\ncount ligand\npng pocket.png 640 480\n"_s;
    QStringList arguments;
    if (asScriptFile) {
        QFile script(work.filePath(u"pocket.txt"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(statements.toUtf8());
        script.close();
        arguments = {u"--run"_s, u"pocket.txt"_s, u"3aid.pdb"_s};
    } else {
        arguments = {u"-c"_s, QString(statements).replace(u'\n', u';'), u"3aid.pdb"_s};
    }
    // Taken once the inputs are in place: 3aid.pdb, and pocket.txt in the --run rows.
    const QStringList before = filesIn(work.path());

    QProcessEnvironment env = environment(withDisplay, temp.path());
    // LC_ALL outranks the other two anyway; with them removed, neither can still name a UTF-8
    // locale to code that looks at them directly.
    if (!locale.isEmpty()) {
        env.insert(u"LC_ALL"_s, locale);
        env.remove(u"LANG"_s);
        env.remove(u"LC_CTYPE"_s);
    }
    // The variable hides the function of the same name even within its own initialiser, hence the
    // qualified call.
    const Outcome run = batchtest::run(arguments, work.path(), env);
    QVERIFY2(run.exitCode == 0, qPrintable((run.out + run.err).join(u'\n')));
    // One line for the file loaded and one for each of the three statements. Checked before the
    // lines are indexed, since a failed check returns from the test.
    QCOMPARE(run.out.size(), 4);
    QVERIFY2(run.out[0].startsWith(u"3aid.pdb: 1,912 atoms"_s), qPrintable(run.out[0]));
    QCOMPARE(run.out.mid(1),
             (QStringList{u"1912 atoms"_s, u"42 atoms"_s, u"saved pocket.png (640 × 480)"_s}));
    const QImage picture(work.filePath(u"pocket.png"_s), "PNG");
    QCOMPARE(picture.size(), QSize(640, 480));
    QVERIFY2(colours(picture) > 20, "the molecule is not in the picture");

    // Only the picture is new: no command file, no reply.
    QStringList after = QStringList(before) << u"pocket.png"_s;
    after.sort();
    QCOMPARE(filesIn(work.path()), after);
    if (withDisplay) {
        // Standard error must be empty on an existing display; this is what the row with the C
        // locale is there for.
        QCOMPARE(run.err, QStringList());
    } else {
        // The single line permitted here is the one that names the private display and its
        // server's process.
        QCOMPARE(run.err.size(), 1);
        const qint64 server = serverOf(run.err);
        QVERIFY2(server > 0, qPrintable(run.err.join(u'\n')));
        // The server is no child of this test and cannot be waited for directly, so its entry in
        // /proc is polled for up to five seconds.
        QVERIFY(endsWithin(server, 5000));
        // The cookie's folder went with it.
        QCOMPARE(displayFolders(temp.path()), QStringList());
    }
}

void TestBatchRun::failedStatementEndsTheRun_data()
{
    // Arguments, script, the output expected before the failure, and the start of the one error
    // line; where the error text stops at a colon, the reason after it is left open.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("scriptText"); // written as bad.txt when not empty
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("error");

    // No file is loaded, so "count all" reports 0 atoms; that line shows that the statements
    // before the failing one did run.
    QTest::newRow("-c") << QStringList{u"-c"_s, u"count all; bogus 1; png after.png"_s} << QString()
                        << QStringList{u"0 atoms"_s}
                        << u"error: bogus 1: 'bogus' is not a command (help lists them all)"_s;
    QTest::newRow("a line of a script file")
        << QStringList{u"--run"_s, u"bad.txt"_s}
        << u"# a comment\ncount all\n\ncolour nothing "
           "red\npng after.png\n"_s
        << QStringList{u"0 atoms"_s} << u"error: colour nothing red (line 4 of bad.txt): "_s;
    QTest::newRow("a file that is not there")
        << QStringList{u"-c"_s, u"load missing.pdb; png after.png"_s} << QString() << QStringList()
        << u"error: load missing.pdb: "_s;
    QTest::newRow("a script file that is not there")
        << QStringList{u"--run"_s, u"missing.txt"_s} << QString() << QStringList()
        << u"error: script \"missing.txt\": "_s;
}

void TestBatchRun::failedStatementEndsTheRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, scriptText);
    QFETCH(QStringList, out);
    QFETCH(QString, error);
    QTemporaryDir work;
    if (!scriptText.isEmpty()) {
        // Closed, and so written out, at the end of this block, before the run starts and reads
        // it.
        QFile script(work.filePath(u"bad.txt"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(scriptText.toUtf8());
    }
    const Outcome run = batchtest::run(arguments, work.path(), environment(true, {}));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err.size(), 1);
    QVERIFY2(run.err[0].startsWith(error), qPrintable(run.err[0]));
    // The statements after the failed one did not run.
    QVERIFY(!QFile::exists(work.filePath(u"after.png"_s)));
}

void TestBatchRun::relativeNamesWorkingFolderFirst_data()
{
    QTest::addColumn<bool>("ownCopy");
    QTest::addColumn<QString>("report");
    // caffeine.xyz lies beside the program.
    QTest::newRow("beside the program") << false << u"caffeine.xyz: 24 atoms, 1 molecule"_s;
    QTest::newRow("the working folder first") << true << u"caffeine.xyz: 3 atoms, 1 molecule"_s;
}

void TestBatchRun::relativeNamesWorkingFolderFirst()
{
    QFETCH(bool, ownCopy);
    QFETCH(QString, report);
    QTemporaryDir work;
    if (ownCopy) {
        // A file of the same name with 3 atoms instead of 24, so the atom count in the report
        // tells which of the two was loaded.
        QFile water(work.filePath(u"caffeine.xyz"_s));
        QVERIFY(water.open(QIODevice::WriteOnly));
        water.write("3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n");
    }
    const Outcome run =
        batchtest::run({u"-c"_s, u"load caffeine.xyz"_s}, work.path(), environment(true, {}));
    QVERIFY2(run.exitCode == 0, qPrintable((run.out + run.err).join(u'\n')));
    // Compares the whole output, so the load must report exactly one line.
    QCOMPARE(run.out, QStringList{report});
}

void TestBatchRun::pictureSizeFollowsTheViewer_data()
{
    QTest::addColumn<QStringList>("sizeOption");
    QTest::addColumn<QSize>("size");
    // The window's viewer, less the status strip.
    QTest::newRow("default") << QStringList() << QSize(417, 350);
    QTest::newRow("--size") << QStringList{u"--size"_s, u"300x200"_s} << QSize(300, 200);
}

void TestBatchRun::pictureSizeFollowsTheViewer()
{
    QFETCH(QStringList, sizeOption);
    QFETCH(QSize, size);
    QTemporaryDir work;
    const Outcome run =
        batchtest::run(sizeOption + QStringList{u"-c"_s, u"png view.png"_s, m_protein}, work.path(),
                       environment(true, {}));
    QVERIFY2(run.exitCode == 0, qPrintable((run.out + run.err).join(u'\n')));
    QCOMPARE(run.out.value(1), u"saved view.png (%1 × %2)"_s.arg(size.width()).arg(size.height()));
    // What is in a picture at the viewer's size is png's own affair (drawn
    // only after the line's end, as in the window); its size is the run's.
    QCOMPARE(QImage(work.filePath(u"view.png"_s), "PNG").size(), size);
}

void TestBatchRun::viewerThatCannotStart_data()
{
    // The setting picks the change viewerThatCannotStart makes to the program or its environment;
    // an empty one changes nothing, and the arguments alone must be refused.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    const QStringList count{u"-c"_s, u"count all"_s};
    QTest::newRow("page missing beside the program")
        << u"bare"_s << count << u"error: the viewer cannot start: its page "_s;
    QTest::newRow("no WebGL") << u"nowebgl"_s << count
                              << u"error: the viewer cannot start: No molecule view: "_s;
    QTest::newRow("no Xvfb to start") << u"noxvfb"_s << count
                                      << u"error: the viewer cannot start: there is no display, "
                                         "and Xvfb"_s;
    QTest::newRow("a display that is not there")
        << u"nodisplay"_s << count
        << u"error: the viewer cannot start: the X display :4242 cannot be opened"_s;
    // Refused arguments are reported with "vask:" in front instead of "error:", but end with the
    // same status 2.
    QTest::newRow("a size that is not one")
        << QString() << QStringList{u"--size"_s, u"0x10"_s, u"-c"_s, u"count all"_s}
        << u"vask: --size takes WIDTHxHEIGHT"_s;
    QTest::newRow("--run and -c at once")
        << QString() << QStringList{u"--run"_s, u"a.txt"_s, u"-c"_s, u"count all"_s}
        << u"vask: give --run SCRIPT or -c STATEMENTS, not both"_s;
}

void TestBatchRun::viewerThatCannotStart()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir work, bare;
    QProcessEnvironment env = environment(true, {});
    QProcess vask;
    prepare(vask, arguments, work.path(), env);
    if (setting == u"bare"_s) {
        // QFile::copy carries the permissions over, so the copy can be started; its folder holds
        // nothing else, so no page lies beside it.
        QVERIFY(QFile::copy(program(), bare.filePath(u"vask"_s)));
        vask.setProgram(bare.filePath(u"vask"_s));
    } else if (setting == u"nowebgl"_s) {
        // The engine without its GPU side offers no WebGL.
        env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
    } else if (setting == u"noxvfb"_s) {
        // Without DISPLAY the run needs a private display, and a PATH naming only an empty folder
        // offers no Xvfb. The program itself is started by its full path and does not need PATH.
        env.remove(u"DISPLAY"_s);
        env.insert(u"PATH"_s, bare.path());
    } else if (setting == u"nodisplay"_s) {
        env.insert(u"DISPLAY"_s, u":4242"_s);
    }
    // The process holds its own copy of the environment from prepare(), so the changes made above
    // reach it only by setting it again.
    vask.setProcessEnvironment(env);
    vask.start();
    const Outcome run = finish(vask);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QStringList());
    QVERIFY2(run.err.size() == 1 && run.err[0].startsWith(error), qPrintable(run.err.join(u'\n')));
    // A run that never got its viewer must leave nothing in the working folder.
    QCOMPARE(filesIn(work.path()), QStringList());
}

void TestBatchRun::noWindowOnTheScreen()
{
    // The view draws only in a window that is mapped; it stands beyond the
    // screen, out of the window manager's hands.
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);

    QTemporaryDir work;
    QProcess vask;
    prepare(vask, {u"-c"_s, u"png big.png 2000 1500"_s, m_protein}, work.path(),
            environment(true, {}));
    vask.start();
    QVERIFY(vask.waitForStarted());
    int mapped = 0;
    while (vask.state() == QProcess::Running) {
        Window rootBack = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // Only direct children of the root are looked at. That is enough for a window the window
        // manager leaves alone; a managed one is usually moved into a frame.
        XQueryTree(display, root, &rootBack, &parent, &children, &count);
        for (unsigned int i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XWindowAttributes attributes;
            // Picks out the run's windows by the process id they carry. Xlib hands 32-bit property
            // items back as unsigned longs, whatever the size of a long, hence the cast. A window
            // without the property gives no items, and one that has just gone fails the call; both
            // are passed over.
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, AnyPropertyType,
                                   &type, &format, &items, &after, &data) == Success &&
                data && items == 1 &&
                *reinterpret_cast<unsigned long*>(data) == quint64(vask.processId()) &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                // Counts sightings, not windows: one window seen in ten rounds adds ten.
                ++mapped;
                // On a screen 1280 wide, x runs from 0 to 1279, so a window starting at x = 1280
                // does not intersect it.
                const QRect screen(0, 0, rootAttributes.width, rootAttributes.height);
                const QRect place(attributes.x, attributes.y, attributes.width, attributes.height);
                QVERIFY2(!screen.intersects(place), "the run's window is on the screen");
                QVERIFY2(attributes.override_redirect, "the window manager may place the window");
            }
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        // Also how QProcess notices the end.
        vask.waitForFinished(5);
    }
    XCloseDisplay(display);
    // The process has ended by now; this collects its exit status and what it wrote.
    const Outcome run = finish(vask);
    QVERIFY2(run.exitCode == 0, qPrintable((run.out + run.err).join(u'\n')));
    // Without this check the test would pass even if the loop had never met the window and so
    // checked nothing.
    QVERIFY2(mapped > 0, "the run's window was never seen");
    QCOMPARE(QImage(work.filePath(u"big.png"_s)).size(), QSize(2000, 1500));
}

void TestBatchRun::rendererDeathEndsTheRun()
{
    QTemporaryDir work, engine;
    QProcess vask;
    // The engine's processes may say something of the death on their own.
    QProcessEnvironment env = environment(true, {});
    withTalkingEngine(env, engine.path());
    prepare(vask, {u"-c"_s, u"movie turn.png 30"_s, m_protein}, work.path(), env);
    vask.start();
    QVERIFY(vask.waitForStarted());
    qint64 renderer = 0;
    QElapsedTimer clock;
    clock.start();
    while (!(renderer = rendererOf(vask.processId())) && !vask.waitForFinished(20) &&
           clock.elapsed() < 30000) {
    }
    QVERIFY(renderer > 0);
    // While the page is up, or still coming up: either way the run ends.
    QThread::msleep(1500);
    ::kill(pid_t(renderer), SIGKILL);
    const Outcome run = finish(vask);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.size() == 1 && run.err[0].startsWith(u"error: the viewer "_s),
             qPrintable(run.err.join(u'\n')));
    QVERIFY(!QFile::exists(work.filePath(u"turn.png"_s)));
}

void TestBatchRun::engineLinesStayOffTheErrors_data()
{
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<QString>("statements");
    QTest::addColumn<bool>("loggingAsked");
    QTest::addColumn<int>("exitCode");
    // The run's own lines, each by its start.
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("a run that ends well")
        << true << u"count all; png view.png 320 240"_s << false << 0 << QStringList();
    QTest::newRow("a failed statement")
        << true << u"count all; bogus 1"_s << false << 1
        << QStringList{u"error: bogus 1: 'bogus' is not a command"_s};
    QTest::newRow("on a private display")
        << false << u"count all"_s << false << 0
        << QStringList{u"vask: no display, so this run draws on a private one"_s};
    // Qt's logging asked for: the engine's lines pass too, as the user asked
    // (and the renderer does say its line).
    QTest::newRow("QT_LOGGING_RULES") << true << u"count all"_s << true << 0 << QStringList();
}

void TestBatchRun::engineLinesStayOffTheErrors()
{
    QFETCH(bool, withDisplay);
    QFETCH(QString, statements);
    QFETCH(bool, loggingAsked);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errors);
    QTemporaryDir work, temp, engine;
    QProcessEnvironment env = environment(withDisplay, temp.path());
    withTalkingEngine(env, engine.path());
    if (loggingAsked)
        env.insert(u"QT_LOGGING_RULES"_s, u"*=false"_s);
    const Outcome run = batchtest::run({u"-c"_s, statements, m_protein}, work.path(), env);
    const QString said = (run.out + run.err).join(u'\n');
    QVERIFY2(run.exitCode == exitCode && !run.crashed, qPrintable(said));
    QCOMPARE(run.out.value(1), u"1912 atoms"_s);
    if (loggingAsked) {
        // Whatever else Qt and the engine say then is theirs to say.
        QVERIFY2(run.err.contains(QString::fromLatin1(engineLine)), qPrintable(said));
        return;
    }
    QVERIFY2(run.err.size() == errors.size(), qPrintable(said));
    for (qsizetype i = 0; i < errors.size(); ++i)
        QVERIFY2(run.err[i].startsWith(errors[i]), qPrintable(said));
}

void TestBatchRun::privateDisplayEndsWithTheRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // No handler runs: the server is told by the kernel (its parent died).
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

void TestBatchRun::privateDisplayEndsWithTheRun()
{
    QFETCH(int, signal);
    QTemporaryDir work, temp;
    QProcess vask;
    prepare(vask, {u"-c"_s, u"movie turn.png 30"_s, m_protein}, work.path(),
            environment(false, temp.path()));
    vask.start();
    QVERIFY(vask.waitForStarted());
    QStringList said;
    QElapsedTimer clock;
    clock.start();
    while (!serverOf(said) && clock.elapsed() < 30000 && vask.state() == QProcess::Running) {
        vask.waitForReadyRead(100);
        said += linesOf(vask.readAllStandardError());
    }
    const qint64 server = serverOf(said);
    QVERIFY2(server > 0, qPrintable(said.join(u'\n')));

    // The display takes no client without the cookie. libxcb writes the
    // server's refusal ("Authorization required, but no authorization
    // protocol specified") on this test's standard error, where it reads as
    // a fault of the run's: it goes to /dev/null instead.
    const QByteArray name = displayOf(said).toLatin1();
    const QByteArray authority = qgetenv("XAUTHORITY");
    qputenv("XAUTHORITY", "/dev/null");
    std::fflush(stderr);
    const int errors = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    Display* stranger = XOpenDisplay(name.constData());
    ::dup2(errors, STDERR_FILENO);
    ::close(errors);
    ::close(null);
    if (authority.isNull())
        qunsetenv("XAUTHORITY");
    else
        qputenv("XAUTHORITY", authority);
    const bool refused = !stranger;
    if (stranger)
        XCloseDisplay(stranger);
    QVERIFY2(refused, "the private display let in a client without its cookie");

    ::kill(pid_t(vask.processId()), signal);
    const Outcome run = finish(vask);
    QVERIFY(run.crashed);
    QVERIFY(endsWithin(server, 5000));
    if (signal != SIGKILL)
        QCOMPARE(displayFolders(temp.path()), QStringList());
}

void TestBatchRun::runsAtOnceEachOnADisplayOfItsOwn()
{
    // Each run picks a free display number; each ends with status 0 however
    // its display's end falls against the others' (ending the server before
    // the process once made Xlib end a finished run with status 1).
    constexpr int runs = 4;
    // A folder for each run, as all of them write a view.png.
    QTemporaryDir work[runs];
    QProcess vask[runs];
    for (int i = 0; i < runs; ++i) {
        prepare(vask[i], {u"-c"_s, u"count all; png view.png 320 240"_s, m_protein}, work[i].path(),
                environment(false, {}));
        // All are started before the first is waited for, so that their displays exist side by
        // side.
        vask[i].start();
    }
    QSet<QString> displays;
    for (int i = 0; i < runs; ++i) {
        const Outcome run = finish(vask[i]);
        QVERIFY2(run.exitCode == 0 && !run.crashed, qPrintable((run.out + run.err).join(u'\n')));
        QCOMPARE(QImage(work[i].filePath(u"view.png"_s)).size(), QSize(320, 240));
        displays.insert(displayOf(run.err));
    }
    // A number used by two runs would be held once in the set and leave fewer than four.
    QCOMPARE(displays.size(), runs);
}

// The test needs a QCoreApplication for the program's path but no Qt windows; it talks to the
// display through Xlib alone.
QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
