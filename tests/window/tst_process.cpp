// The real program as a user starts it: from a folder of its own, closed by
// the window's close button as a window manager would deliver it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    void secondWindowLeavesTheFolderToTheFirst();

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
    // Held while the window runs, gone once it has ended.
    const QString lock = workDir.filePath(u"vaskcmd.js.lock"_s);
    QVERIFY(QFileInfo(lock).isFile());

    QThread::msleep(waitBeforeCloseMs);
    QVERIFY(vask.state() == QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    sendClose(m_display, window);
    QVERIFY2(vask.waitForFinished(2000), "still running two seconds after the close");
    qInfo("ended %lld ms after the close", qlonglong(clock.elapsed()));
    QCOMPARE(vask.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vask.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(lock));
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
    // No window, so no command file either, and the folder is left free.
    QVERIFY(!QFile::exists(workDir.filePath(u"vaskcmd.js"_s)));
    QVERIFY(!QFile::exists(workDir.filePath(u"vaskcmd.js.lock"_s)));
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

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The line a program writes, in place, as the command file's writers do.
void writeLine(const QString& commandFile, const QByteArray& script, const QByteArray& tag)
{
    QFile file(commandFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(0));
    const QByteArray line = "docmd(\"" + script + "\"," + tag + ")\r\n";
    QCOMPARE(file.write(line), line.size());
}

// The done reply to the line with tag in the folder, once it is there.
QJsonObject doneReply(const QString& folder, const QString& tag)
{
    QJsonObject reply;
    (void)QTest::qWaitFor(
        [&] {
            reply = QJsonDocument::fromJson(readFile(folder + u"/vaskreply.json"_s)).object();
            return reply.value(u"tag"_s).toString() == tag &&
                   reply.value(u"state"_s).toString() == u"done"_s;
        },
        30000);
    return reply;
}

// The value the last statement of a done reply answered.
QJsonValue lastValue(const QJsonObject& reply)
{
    return reply.value(u"reports"_s).toArray().last().toObject().value(u"value"_s);
}

} // namespace

// Two windows started in one folder: the first runs the folder's lines, the
// second works through a command file of its own and says where; once the
// first is gone (killed here, so its lock file stays behind) the next
// window takes the folder again.
void TestProcess::secondWindowLeavesTheFolderToTheFirst()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    const QString folder = QDir(workDir.path()).absolutePath();
    const QString commandFile = folder + u"/vaskcmd.js"_s;
    QFile ethanol(folder + u"/ethanol.xyz"_s);
    QVERIFY(ethanol.open(QIODevice::WriteOnly));
    ethanol.write("3\nnot quite ethanol\nC 0 0 0\nC 1.5 0 0\nO 2 1.3 0\n");
    ethanol.close();
    const QString program = QCoreApplication::applicationDirPath() + u"/vask"_s;
    const auto start = [&](QProcess& vask, const QStringList& files) {
        vask.setWorkingDirectory(folder);
        vask.start(program, files);
        return vask.waitForStarted() && waitForForm1(vask) != 0;
    };
    static const QRegularExpression startLine(uR"(^docmd\("",([0-9.e-]+)\)\r\n$)"_s);

    QProcess first;
    QVERIFY(start(first, {}));
    const QString firstTag = startLine.match(QString::fromUtf8(readFile(commandFile))).captured(1);
    QVERIFY(!firstTag.isEmpty());
    QVERIFY(!doneReply(folder, firstTag).isEmpty());

    QProcess second;
    QVERIFY(start(second, {u"ethanol.xyz"_s}));
    // It says, on standard error, where its own lines go.
    static const QRegularExpression own(uR"(its own commands go through (\S+/vaskcmd\.js)\n)"_s);
    QRegularExpressionMatch said;
    QByteArray complained;
    (void)QTest::qWaitFor(
        [&] {
            complained += second.readAllStandardError();
            said = own.match(QString::fromLocal8Bit(complained));
            return said.hasMatch();
        },
        20000);
    QVERIFY2(said.hasMatch(), complained.constData());
    QVERIFY2(complained.contains(commandFile.toLocal8Bit()), complained.constData());
    const QString ownFile = said.captured(1);
    const QString ownFolder = QFileInfo(ownFile).absolutePath();
    QVERIFY(ownFolder != folder);
    // Its files loaded there, with their relative names the folder's.
    const QString loadTag = QString::fromUtf8(readFile(ownFile)).section(u',', -1).chopped(3);
    const QJsonObject loaded = doneReply(ownFolder, loadTag);
    QVERIFY2(loaded.value(u"ok"_s).toBool(), QJsonDocument(loaded).toJson().constData());
    // The folder's command file holds what the first window wrote there.
    QCOMPARE(startLine.match(QString::fromUtf8(readFile(commandFile))).captured(1), firstTag);

    // A program's line in the folder is run by the first window alone,
    // which has no atoms; the second has three.
    writeLine(commandFile, "count all", "0.25");
    const QJsonObject counted = doneReply(folder, u"0.25"_s);
    QVERIFY2(!counted.isEmpty(), readFile(folder + u"/vaskreply.json"_s).constData());
    QCOMPARE(lastValue(counted), QJsonValue(0));
    writeLine(ownFile, "count all", "0.5");
    QCOMPARE(lastValue(doneReply(ownFolder, u"0.5"_s)), QJsonValue(3));
    const QJsonObject still =
        QJsonDocument::fromJson(readFile(folder + u"/vaskreply.json"_s)).object();
    QCOMPARE(still.value(u"tag"_s).toString(), u"0.25"_s);
    QCOMPARE(lastValue(still), QJsonValue(0));

    // The first window dies as a crash would end it.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFileInfo(folder + u"/vaskcmd.js.lock"_s).isFile());
    QProcess third;
    QVERIFY(start(third, {}));
    QString thirdTag;
    (void)QTest::qWaitFor(
        [&] {
            thirdTag = startLine.match(QString::fromUtf8(readFile(commandFile))).captured(1);
            return !thirdTag.isEmpty();
        },
        20000);
    QVERIFY2(!thirdTag.isEmpty(), readFile(commandFile).constData());
    QVERIFY(!doneReply(folder, thirdTag).isEmpty());
    writeLine(commandFile, "count all", "0.75");
    QCOMPARE(lastValue(doneReply(folder, u"0.75"_s)), QJsonValue(0));
    const QByteArray thirdSaid = third.readAllStandardError();
    QVERIFY2(!thirdSaid.contains("its own commands"), thirdSaid.constData());

    for (QProcess* vask : {&second, &third}) {
        const Window window = findForm1(m_display, vask->processId());
        QVERIFY(window);
        sendClose(m_display, window);
        QVERIFY(vask->waitForFinished(10000));
        QCOMPARE(vask->exitCode(), 0);
    }
    QVERIFY(!QFileInfo::exists(ownFolder));
    QVERIFY(!QFileInfo::exists(folder + u"/vaskcmd.js.lock"_s));
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
