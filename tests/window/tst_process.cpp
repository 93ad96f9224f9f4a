// The real program as a user starts it: from a folder of its own, closed by
// the window's close button as a window manager would deliver it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace {

// Other tests' windows come and go on the same display; a window that is gone
// by the time it is asked about is simply not ours. Xlib's default handler
// would end the test instead.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The top-level window titled `title` that belongs to the process.
Window findWindow(Display* display, qint64 pid, const char* title)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && *reinterpret_cast<unsigned long*>(data) == quint64(pid)) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display, children[i], &name) && name && qstrcmp(name, title) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            if (name)
                XFree(name);
        }
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

Window findForm1(Display* display, qint64 pid)
{
    return findWindow(display, pid, "Form1");
}

void sendClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void closingEndsTheProgram_data();
    void closingEndsTheProgram();
    void runsStartWithDifferentTags();
    void optionsAnswerWithoutAWindow_data();
    void optionsAnswerWithoutAWindow();
    void filesOnTheCommandLineAreLoaded();
    void windowStartKeepsTheEngineNotesOff();
    void movieLibrariesWaitForTheFirstMovie();
    void historyCanBeTurnedOff_data();
    void historyCanBeTurnedOff();

private:
    Window waitForForm1(const QProcess& vask) const;

    Display* m_display = nullptr;
    QStringList m_resetLines;
};

void TestProcess::initTestCase()
{
    XSetErrorHandler(ignoreXError);
    m_display = XOpenDisplay(nullptr);
    QVERIFY2(m_display, "no X display: run under xvfb-run");
}

void TestProcess::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// The started program's window once it shows; 0 if it has not within 20
// seconds or the program has ended.
Window TestProcess::waitForForm1(const QProcess& vask) const
{
    Window window = 0;
    QElapsedTimer clock;
    clock.start();
    while (!(window = findForm1(m_display, vask.processId())) && clock.elapsed() < 20000 &&
           vask.state() == QProcess::Running)
        QThread::msleep(10);
    return window;
}

void TestProcess::closingEndsTheProgram_data()
{
    QTest::addColumn<int>("waitBeforeCloseMs");
    QTest::addColumn<bool>("pageMissing");
    QTest::newRow("while the page still loads") << 0 << false;
    QTest::newRow("after the page has loaded") << 3000 << false;
    // The browser shows its own error page; the program carries on.
    QTest::newRow("page missing from its folder") << 3000 << true;
}

void TestProcess::closingEndsTheProgram()
{
    QFETCH(int, waitBeforeCloseMs);
    QFETCH(bool, pageMissing);
    QString program = QCoreApplication::applicationDirPath() + u"/vask"_s;
    QVERIFY(QFile::exists(program));
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QTemporaryDir bareFolder;
    if (pageMissing) {
        QVERIFY(bareFolder.isValid());
        const QString copy = bareFolder.filePath(u"vask"_s);
        QVERIFY(QFile::copy(program, copy));
        program = copy;
        QVERIFY(!QFile::exists(bareFolder.filePath(u"vaskhost.htm"_s)));
    }

    QProcess vask;
    vask.setProgram(program);
    vask.setWorkingDirectory(workDir.path());
    vask.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vask.start();
    QVERIFY(vask.waitForStarted());

    const Window window = waitForForm1(vask);
    QVERIFY2(window, "the window never showed");

    // Started outside its own folder, the program writes the command file
    // where it was started, and nothing beside itself.
    QFile reset(workDir.filePath(u"vaskcmd.js"_s));
    QVERIFY(reset.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(reset.readAll());
    QVERIFY2(QRegularExpression(uR"(^docmd\("",[0-9.e-]+\)\r\n$)"_s).match(line).hasMatch(),
             qPrintable(line));
    m_resetLines << line;

    QThread::msleep(waitBeforeCloseMs);
    QVERIFY(vask.state() == QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    sendClose(m_display, window);
    QVERIFY2(vask.waitForFinished(2000), "still running two seconds after the close");
    qInfo("ended %lld ms after the close", qlonglong(clock.elapsed()));
    QCOMPARE(vask.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vask.exitCode(), 0);
}

void TestProcess::runsStartWithDifferentTags()
{
    QCOMPARE(m_resetLines.size(), 3);
    QCOMPARE(QSet<QString>(m_resetLines.cbegin(), m_resetLines.cend()).size(), 3);
}

void TestProcess::optionsAnswerWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Without a display at all: nothing graphical may start.
    QTest::newRow("--version") << QStringList{u"--version"_s} << false << 0
                               << u"vask " VASK_VERSION "\n"_s << QString();
    QTest::newRow("-v and a file") << QStringList{u"-v"_s, u"a.pdb"_s} << false << 0
                                   << u"vask " VASK_VERSION "\n"_s << QString();
    QTest::newRow("--help") << QStringList{u"--help"_s} << false << 0
                            << u"Usage: vask [options] [FILE...]\n"_s << QString();
    QTest::newRow("--help-all") << QStringList{u"--help-all"_s} << false << 0
                                << u"Usage: vask [options] [FILE...]\n"_s << QString();
    QTest::newRow("the window, with no display")
        << QStringList{u"a.pdb"_s} << false << 1 << QString()
        << u"vask: the window cannot open: there is no display to open it on (DISPLAY is not "
           "set); vask --run and vask -c run scripts without one\n"_s;
    QTest::newRow("an unknown option") << QStringList{u"--frobnicate"_s, u"a.pdb"_s} << true << 1
                                       << QString() << u"Unknown option 'frobnicate'.\n"_s;
}

void TestProcess::optionsAnswerWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QProcess vask;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    vask.setProcessEnvironment(environment);
    vask.setWorkingDirectory(workDir.path());
    vask.start(QCoreApplication::applicationDirPath() + u"/vask"_s, arguments);
    QVERIFY(vask.waitForFinished(20000));
    QCOMPARE(vask.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vask.exitCode(), exitCode);
    const QString printed = QString::fromLocal8Bit(vask.readAllStandardOutput());
    const QString complained = QString::fromLocal8Bit(vask.readAllStandardError());
    // The version is the whole answer; help starts with how to call the program.
    if (out.startsWith(u"vask "_s) || out.isEmpty())
        QCOMPARE(printed, out);
    else
        QVERIFY2(printed.startsWith(out), qPrintable(printed));
    QVERIFY2(complained.endsWith(err), qPrintable(complained));
    // No window, so no command file either.
    QVERIFY(!QFile::exists(workDir.filePath(u"vaskcmd.js"_s)));
}

void TestProcess::filesOnTheCommandLineAreLoaded()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QVERIFY(QDir(workDir.path()).mkpath(u"sub dir"_s));
    QProcess vask;
    vask.setWorkingDirectory(workDir.path());
    vask.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Relative names are against the folder the program is started in.
    vask.start(QCoreApplication::applicationDirPath() + u"/vask"_s,
               {u"pair.xyz"_s, u"sub dir/b;c.xyz"_s});
    QVERIFY(vask.waitForStarted());
    const Window window = waitForForm1(vask);
    QVERIFY2(window, "the window never showed");
    // One line, after the start-up one, with both loads as if typed. The
    // file is rewritten in place, so a read may meet it empty or still
    // holding the start-up line: look until the loads are there.
    const QString folder = QDir(workDir.path()).absolutePath();
    static const QRegularExpression tagged(uR"(^(docmd\("load .*",)[0-9.e-]+\)\r\n$)"_s);
    QString line;
    QRegularExpressionMatch match;
    // The verdict is the match below, which names the line last read.
    (void)QTest::qWaitFor(
        [&] {
            QFile sent(workDir.filePath(u"vaskcmd.js"_s));
            line = sent.open(QIODevice::ReadOnly) ? QString::fromUtf8(sent.readAll()) : QString();
            match = tagged.match(line);
            return match.hasMatch();
        },
        10000);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(
        match.captured(1),
        u"docmd(\"load \\\"%1/pair.xyz\\\"; load \\\"%1/sub dir/b;c.xyz\\\" add\","_s.arg(folder));
    sendClose(m_display, window);
    QVERIFY(vask.waitForFinished(5000));
    QCOMPARE(vask.exitCode(), 0);
}

void TestProcess::windowStartKeepsTheEngineNotesOff()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QProcess vask;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"QT_LOGGING_RULES"_s);
    vask.setProcessEnvironment(environment);
    vask.setWorkingDirectory(workDir.path());
    vask.start(QCoreApplication::applicationDirPath() + u"/vask"_s);
    QVERIFY(vask.waitForStarted());
    const Window window = waitForForm1(vask);
    QVERIFY2(window, "the window never showed");
    // The engine has started and the page run its first line once the reply
    // to the start-up line is there.
    const QString reply = workDir.filePath(u"vaskreply.json"_s);
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFile file(reply);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"done\"");
        },
        30000));
    sendClose(m_display, window);
    QVERIFY(vask.waitForFinished(5000));
    QCOMPARE(vask.exitCode(), 0);
    const QString complained = QString::fromLocal8Bit(vask.readAllStandardError());
    // What Qt and the engine said as they started, on this machine's Qt.
    for (const QString& note :
         {u"is neither a QObject"_s, u"Sandboxing disabled"_s, u"qt.webenginecontext"_s,
          u"GL Type"_s, u"Init Parameters"_s, u"XDG_RUNTIME_DIR"_s})
        QVERIFY2(!complained.contains(note), qPrintable(complained));
}

namespace {

// Whether the process has the shared library named (e.g. "libavcodec") mapped.
bool mapsLibrary(qint64 pid, const QByteArray& name)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/" + name + ".so");
}

// Whether the process has FFmpeg's encoding library mapped.
bool mapsFfmpeg(qint64 pid)
{
    return mapsLibrary(pid, "libavcodec");
}

bool replyDone(const QString& path, const QByteArray& tag)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray reply = file.readAll();
    return reply.contains("\"tag\":\"" + tag + "\"") && reply.contains("\"done\"");
}

} // namespace

void TestProcess::movieLibrariesWaitForTheFirstMovie()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QProcess vask;
    vask.setWorkingDirectory(workDir.path());
    vask.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vask.start(QCoreApplication::applicationDirPath() + u"/vask"_s,
               {QCoreApplication::applicationDirPath() + u"/caffeine.xyz"_s});
    QVERIFY(vask.waitForStarted());
    const Window window = waitForForm1(vask);
    QVERIFY2(window, "the window never showed");
    const QString command = workDir.filePath(u"vaskcmd.js"_s);
    const QString reply = workDir.filePath(u"vaskreply.json"_s);
    // The molecule named on the command line is shown: the window is up.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFile file(reply);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("24 atoms");
        },
        30000));
    QVERIFY2(!mapsFfmpeg(vask.processId()), "FFmpeg is loaded before any movie");
    // NetCDF (with HDF5, curl and Kerberos behind it) waits for a NetCDF file.
    QVERIFY2(!mapsLibrary(vask.processId(), "libnetcdf"), "NetCDF is loaded at start");

    QFile line(command);
    QVERIFY(line.open(QIODevice::WriteOnly | QIODevice::Truncate));
    line.write("docmd(\"movie turn.gif 1 32 32\",0.5)\r\n");
    line.close();
    QVERIFY(QTest::qWaitFor([&] { return replyDone(reply, "0.5"); }, 60000));
    QFile answer(reply);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    QVERIFY2(answer.readAll().contains("\"ok\":true"), qPrintable(reply));
    QVERIFY(QFileInfo(workDir.filePath(u"turn.gif"_s)).size() > 0);
    QVERIFY(mapsFfmpeg(vask.processId()));

    sendClose(m_display, window);
    QVERIFY(vask.waitForFinished(5000));
    QCOMPARE(vask.exitCode(), 0);
}

void TestProcess::historyCanBeTurnedOff_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("noHistory"); // VASK_NO_HISTORY; empty: unset
    QTest::addColumn<bool>("used");
    QTest::newRow("by default") << QStringList{} << u""_s << true;
    QTest::newRow("--no-history") << QStringList{u"--no-history"_s} << u""_s << false;
    QTest::newRow("VASK_NO_HISTORY=1") << QStringList{} << u"1"_s << false;
    QTest::newRow("VASK_NO_HISTORY=0") << QStringList{} << u"0"_s << true;
}

void TestProcess::historyCanBeTurnedOff()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, noHistory);
    QFETCH(bool, used);
    QTemporaryDir workDir, dataDir;
    QVERIFY(workDir.isValid() && dataDir.isValid());
    // A damaged history: a window that reads it sets it aside and says so.
    const QString history = dataDir.filePath(u"vask/history"_s);
    QVERIFY(QDir().mkpath(dataDir.filePath(u"vask"_s)));
    const QByteArray damaged("not a history\n");
    {
        QFile file(history);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, dataDir.path());
    if (noHistory.isEmpty())
        environment.remove(u"VASK_NO_HISTORY"_s);
    else
        environment.insert(u"VASK_NO_HISTORY"_s, noHistory);
    QProcess vask;
    vask.setProcessEnvironment(environment);
    vask.setWorkingDirectory(workDir.path());
    vask.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vask.start(QCoreApplication::applicationDirPath() + u"/vask"_s, arguments);
    QVERIFY(vask.waitForStarted());
    const Window window = waitForForm1(vask);
    QVERIFY2(window, "the window never showed");
    // The history is read before the window's first line is written.
    QVERIFY(
        QTest::qWaitFor([&] { return QFile::exists(workDir.filePath(u"vaskcmd.js"_s)); }, 10000));
    if (used) {
        QVERIFY(!QFile::exists(history));
        QFile aside(history + u".damaged"_s);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), damaged);
        // The window's note on it, closed as a user would.
        Window note = 0;
        QVERIFY(QTest::qWaitFor(
            [&] { return (note = findWindow(m_display, vask.processId(), "vask")) != 0; }, 10000));
        sendClose(m_display, note);
        QVERIFY(QTest::qWaitFor([&] { return !findWindow(m_display, vask.processId(), "vask"); },
                                10000));
    } else {
        QFile file(history);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
        QVERIFY(!QFile::exists(history + u".damaged"_s));
    }
    sendClose(m_display, window);
    QVERIFY(vask.waitForFinished(10000));
    QCOMPARE(vask.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
