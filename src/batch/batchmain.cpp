#include "batchmain.h"

#include "batchrun.h"
#include "batchscript.h"
#include "browserengine.h"
#include "privatedisplay.h"
#include "runerrors.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QString runOption = QStringLiteral("run");
const QString statementsOption = QStringLiteral("c");
const QString sizeOption = QStringLiteral("size");

// The private display's screen: the view stands beyond it anyway, so it
// only needs to be a screen GL can draw for.
constexpr QSize privateScreen(1024, 768);

// Set once Qt's application object has opened its display.
bool applicationUp = false;

// A run's standard error is for its errors: Qt's and the engine's notes pass
// as showsEngineNote says. A fatal one (no display to connect to, say) ends
// the run with the status of a viewer that cannot start, where Qt would
// abort.
void engineNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        // Qt's words on a display it cannot use talk of its plugins.
        const QString why =
            applicationUp
                ? QStringLiteral("Qt stopped it (most often: it found no OpenGL to draw with "
                                 "on the display %1)")
                      .arg(qEnvironmentVariable("DISPLAY"))
                : QStringLiteral("the X display %1 cannot be opened (is its server running, and "
                                 "may this user use it?)")
                      .arg(qEnvironmentVariable("DISPLAY"));
        std::fprintf(vask::runErrors(), "error: the viewer cannot start: %s\n",
                     why.toLocal8Bit().constData());
        std::fflush(vask::runErrors());
        PrivateDisplay::endAbruptly();
        std::_Exit(2);
    }
    if (showsEngineNote(type))
        std::fprintf(vask::runErrors(), "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

int fail(int status, const QString& message)
{
    std::fputs(message.toLocal8Bit().constData(), vask::runErrors());
    std::fputc('\n', vask::runErrors());
    return status;
}

} // namespace

void addBatchOptions(QCommandLineParser& parser)
{
    const QSize size = vask::defaultBatchViewerSize();
    parser.addOption({runOption,
                      QStringLiteral("Runs the viewer script file SCRIPT without a window, after "
                                     "loading the FILEs, printing each statement's report. Exit "
                                     "status 0, 1 when a statement failed, 2 when the viewer "
                                     "could not start."),
                      QStringLiteral("SCRIPT")});
    parser.addOption({statementsOption,
                      QStringLiteral("Runs STATEMENTS (separated by ;) the same way."),
                      QStringLiteral("STATEMENTS")});
    parser.addOption(
        {sizeOption,
         QStringLiteral("The viewer's size in pixels for --run and -c (default %1x%2).")
             .arg(size.width())
             .arg(size.height()),
         QStringLiteral("WxH")});
}

bool isBatchRun(const QCommandLineParser& parser)
{
    return parser.isSet(runOption) || parser.isSet(statementsOption);
}

int runBatch(const QCommandLineParser& parser, int argc, char* argv[])
{
    if (!parser.errorText().isEmpty())
        return fail(2, QStringLiteral("vask: %1").arg(parser.errorText()));
    if (parser.isSet(runOption) && parser.isSet(statementsOption))
        return fail(2, QStringLiteral("vask: give --run SCRIPT or -c STATEMENTS, not both"));
    QSize size = vask::defaultBatchViewerSize();
    if (parser.isSet(sizeOption)) {
        const auto given = vask::parseViewerSize(parser.value(sizeOption));
        if (!given)
            return fail(2, QStringLiteral("vask: --size takes WIDTHxHEIGHT in pixels, each from "
                                          "1 to 4096, such as 800x600, not '%1'")
                               .arg(parser.value(sizeOption)));
        size = *given;
    }
    QStringList files;
    for (const QString& path : parser.positionalArguments())
        files << QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const vask::BatchScript script =
        vask::batchScript(files, parser.isSet(runOption) ? parser.value(runOption) : QString(),
                          parser.value(statementsOption));
    if (!script.error.isEmpty())
        return fail(1, QStringLiteral("error: %1").arg(script.error));

    vask::keepEngineOffStandardError();
    // Qt's offscreen platform gives the engine no GL, so the run always
    // draws through X: on the display there is, or on one of its own.
    std::unique_ptr<PrivateDisplay> display;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        display = std::make_unique<PrivateDisplay>();
        if (!display->start(privateScreen))
            return fail(2,
                        QStringLiteral("error: the viewer cannot start: %1").arg(display->error()));
        qputenv("DISPLAY", display->displayName().toLocal8Bit());
        qputenv("XAUTHORITY", QFile::encodeName(display->authorityFile()));
        fail(0, QStringLiteral("vask: no display, so this run draws on a private one (Xvfb %1, "
                               "process %2)")
                    .arg(display->displayName())
                    .arg(display->processId()));
    }
    qputenv("QT_QPA_PLATFORM", "xcb");

    qInstallMessageHandler(engineNotes);
    configureBrowserEngine(EngineRole::Batch);
    QGuiApplication app(argc, argv);
    applicationUp = true;
    BatchRun run(script.script, size);
    QObject::connect(&run, &BatchRun::finished, &app, &QCoreApplication::exit);
    run.start();
    const int status = app.exec();
    // Ending the engine in order takes longer than the rest of a short run
    // (150-200 ms), and nothing of it is worth keeping: the written files are
    // on disk (synced), the output is flushed, the profile keeps nothing. The
    // renderer would end by itself once this process is gone, but only a
    // moment later, holding standard output and error open meanwhile (a
    // shell's pipe would wait for it), so it is ended here by its process id.
    // A private display's server is told to end by the kernel as this
    // process ends (see PrivateDisplay::start).
    std::fflush(stdout);
    std::fflush(vask::runErrors());
    if (const qint64 renderer = run.rendererProcessId(); renderer > 0)
        ::kill(pid_t(renderer), SIGKILL);
    if (display)
        display->endWithThisProcess();
    std::_Exit(status);
}
