#include "batchmain.h"
#include "browserengine.h"
#include "form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Shows molecules in a 3-D viewer driven by typed commands.\n"
                       "Files named are shown at start: the first, with the others beside it.\n"
                       "With --run or -c it runs a script without a window instead."));
    parser.addHelpOption();
    parser.addVersionOption();
    addBatchOptions(parser);
    parser.addOption(QCommandLineOption(
        QStringLiteral("no-history"),
        QStringLiteral("Keep no history of the scripts typed, and show none from earlier runs "
                       "(as VASK_NO_HISTORY=1 does).")));
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Molecule files to show (xyz, pdb, ent, sdf, mol, "
                                                "mol2, cif, pdbx, mmcif, pqr, gro, cube, each "
                                                "also compressed as .gz)."),
                                 QStringLiteral("[FILE...]"));
}

QtMessageHandler qtNotes = nullptr;
bool applicationUp = false;

// Qt's and the engine's notes pass as showsEngineNote says, as in a run
// without a window. Qt ends the program (abort) when no platform plugin can
// start, in words about its plugins; most often there is no display to open
// the window on.
void windowNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg || applicationUp) {
        if (showsEngineNote(type))
            qtNotes(type, context, message);
        return;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString why =
        display.isEmpty()
            ? QStringLiteral("there is no display to open it on (DISPLAY is not set)")
            : QStringLiteral("the display %1 cannot be opened (is its server running, "
                             "and may this user use it?)")
                  .arg(display);
    std::fprintf(stderr,
                 "vask: the window cannot open: %s; vask --run and vask -c run scripts without "
                 "one\n",
                 why.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("vask"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VASK_VERSION));
    // --help and --version are answered before anything graphical starts, so
    // they work without a display and start no browser engine.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser early;
        describeOptions(early);
        early.parse(arguments);
        if (early.isSet(QStringLiteral("help"))) {
            // Without an application object Qt does not know the program's name.
            QString help = early.helpText();
            help.replace(QStringLiteral("<executable_name>"),
                         QFileInfo(arguments.value(0, QStringLiteral("vask"))).fileName());
            std::fputs(help.toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (early.isSet(QStringLiteral("help-all"))) {
            // Qt's own options are known only to an application object,
            // which needs a platform: the offscreen one needs no display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // Named as --help names it, by the file name alone.
            QByteArray name = QFileInfo(arguments.value(0)).fileName().toLocal8Bit();
            std::vector<char*> named(argv, argv + argc);
            named[0] = name.data();
            int count = argc;
            QApplication app(count, named.data());
            QCommandLineParser all;
            describeOptions(all);
            all.process(app); // prints the help and ends the program
        }
        if (early.isSet(QStringLiteral("version"))) {
            std::printf("vask %s\n", VASK_VERSION);
            return 0;
        }
        if (isBatchRun(early))
            return runBatch(early, argc, argv);
    }

    qtNotes = qInstallMessageHandler(windowNotes);
    configureBrowserEngine();
    QApplication app(argc, argv);
    applicationUp = true;
    // Ties the window to the menu entry, so that its icon is the window's.
    QGuiApplication::setDesktopFileName(QStringLiteral("vask"));
    // Now without Qt's own options (-platform, -style), which the
    // application took; an unknown option ends the program with a message.
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(app);

    // One switch for the window to read, whichever way it was given.
    if (parser.isSet(QStringLiteral("no-history")))
        qputenv("VASK_NO_HISTORY", "1");
    Form1 form;
    form.show();
    form.openFiles(parser.positionalArguments());
    return app.exec();
}
