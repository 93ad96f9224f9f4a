#include "form1.h"

#include "callline.h"
#include "commandfile.h"
#include "commandline.h"
#include "errorreport.h"
#include "heaptrim.h"
#include "openfiles.h"
#include "scriptbox.h"
#include "structurefetcher.h"
#include "viewerfetch.h"
#include "viewerfiles.h"
#include "viewerreplies.h"
#include "viewerwords.h"
#include "webbrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QPushButton>
#include <QQmlWebChannel>
#include <QTimer>

#include <cstdio>

namespace {

QPushButton* makeButton(QWidget* parent, const QString& caption, const QRect& place)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(place);
    // No button answers Enter on its own, whatever the platform style.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

Form1::Form1(ErrorReport* report, QWidget* parent)
    : QWidget(parent)
    , m_ownReport(report ? nullptr : std::make_unique<MessageBoxErrorReport>(this))
    , m_report(report ? report : m_ownReport.get())
    , m_folder(vask::CommandFolder::claim(QDir::currentPath(), QDir::tempPath()))
    // Seeded from the clock in Form_Load, the one seeding of a run.
    , m_tags(vask::TagSource([] { return 0u; }))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(862, 421);

    Text1 = new ScriptBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(8, 32, 289, 65);
    Text1->setText(QStringLiteral("rotate x 30\r\n"));

    Command6 = makeButton(this, QStringLiteral("execute"), {176, 104, 121, 33});
    Command1 = makeButton(this, QStringLiteral("refresh page"), {176, 144, 121, 33});
    Command2 = makeButton(this, QStringLiteral("background white"), {176, 184, 121, 33});
    Command3 = makeButton(this, QStringLiteral("load caffeine.xyz"), {176, 224, 121, 33});
    Command4 = makeButton(this, QStringLiteral("spin on"), {176, 264, 121, 33});
    Command5 = makeButton(this, QStringLiteral("spin off"), {176, 304, 121, 33});
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2->setObjectName(QStringLiteral("Command2"));
    Command3->setObjectName(QStringLiteral("Command3"));
    Command4->setObjectName(QStringLiteral("Command4"));
    Command5->setObjectName(QStringLiteral("Command5"));
    Command6->setObjectName(QStringLiteral("Command6"));

    Text2 = new ScriptBox(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(8, 344, 289, 65);
    // It shows call lines, whose scripts may run to a million characters
    // without a space: Qt's search for a word boundary in such a line is
    // quadratic (a 1.2 MB line held the window for six minutes).
    Text2->setWordWrapMode(QTextOption::WrapAnywhere);
    Text2->setText(QStringLiteral("OUTPUT TO vaskcmd.js\r\n"));

    WebBrowser2 = new WebBrowser(m_folder.commandFilePath(), *m_report, this);
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    // Relative names stay the working folder's wherever the command file is;
    // a window that does not take the folder's lines says so in its strip,
    // and to the terminal it was started from.
    WebBrowser2->setWorkFolder(QDir::currentPath(), m_folder.note());
    if (!m_folder.note().isEmpty())
        std::fprintf(stderr, "vask: %s\n", m_folder.note().toLocal8Bit().constData());
    WebBrowser2->setGeometry(352, 32, 417, 369);

    // The page hands the host the files it makes (png, movie, save); they go
    // to the working folder, where the command file is.
    m_files = new ViewerFiles(QDir::currentPath(), this);
    auto* channel = new QQmlWebChannel(this);
    channel->registerObject(QStringLiteral("vaskFiles"), m_files);
    // And what became of each command line: the reply file beside the
    // command file, for the programs that write it.
    auto* replies = new ViewerReplies(m_folder.folder(), this);
    channel->registerObject(QStringLiteral("vaskReplies"), replies);
    // What a line or the page's load freed goes back to the system.
    auto* trim = new HeapTrim(this);
    connect(replies, &ViewerReplies::lineDone, trim, &HeapTrim::soon);
    connect(WebBrowser2, &WebBrowser::loadFinished, trim, &HeapTrim::soon);
    // fetch: structures by their code, downloaded by the host into the
    // user's cache folder (the page reads no remote address).
    m_fetcher =
        new vask::StructureFetcher(vask::StructureCache(vask::StructureCache::defaultFolder()),
                                   vask::StructureFetcher::urlTemplateFromEnvironment(),
                                   vask::StructureFetcher::defaultSilenceMs, this);
    m_fetch = new ViewerFetch(*m_fetcher, this);
    channel->registerObject(QStringLiteral("vaskFetch"), m_fetch);
    // The script box completes words the page gives.
    auto* words = new ViewerWords(this);
    channel->registerObject(QStringLiteral("vaskWords"), words);
    // How far a trajectory's frames have been found, for the strip.
    channel->registerObject(QStringLiteral("vaskTrajectories"), WebBrowser2->trajectories());
    WebBrowser2->setWebChannel(channel);
    // A note on the history file waits for the window to be up.
    m_commandLine = new CommandLine(
        Text1, words, QDir::currentPath(), vask::HistoryFile::defaultPath(),
        [this](const QString& note) {
            QTimer::singleShot(0, this, [this, note] { m_report->show(note); });
        },
        this);

    applyTabOrder();
    // The engine makes its own focus widget inside the browser when the page
    // first loads, and that moves the browser in the keyboard order.
    WebBrowser2->installEventFilter(this);
    Text1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Text1, &ScriptBox::executeAsked, this, &Form1::Command6_Click);
    // Files dropped on the viewer come from the browser; on the rest of the
    // window, to Form1 itself.
    connect(WebBrowser2, &WebBrowser::filesDropped, this, &Form1::openDropped);
    setAcceptDrops(true);

    Form_Load();
}

Form1::~Form1() = default;

void Form1::applyTabOrder()
{
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, WebBrowser2);
    setTabOrder(WebBrowser2, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, Command6);
    setTabOrder(Command6, Text2);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == WebBrowser2 && event->type() == QEvent::ChildPolished)
        QTimer::singleShot(0, this, &Form1::applyTabOrder);
    return QWidget::eventFilter(watched, event);
}

void Form1::Form_Load()
{
    m_tags = vask::TagSource::seededFromClock();
    // The page must find a call line, even an empty one, when it first loads.
    vaskScript(QString());
    WebBrowser2->Navigate(QCoreApplication::applicationDirPath() + QDir::separator() +
                          QStringLiteral("vaskhost.htm"));
}

void Form1::vaskScript(const QString& scmd)
{
    const QString line = vask::callLine(scmd, m_tags.next());
    Text2->setPlainText(line);
    if (const auto error = vask::writeCommandFile(m_folder.commandFilePath(), line))
        m_report->show(error->message());
}

void Form1::openFiles(const QStringList& paths, bool addAll)
{
    QStringList absolute;
    for (const QString& path : paths)
        absolute << QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QString script = vask::openScript(absolute, addAll);
    if (!script.isEmpty())
        vaskScript(script);
}

void Form1::openDropped(const QList<QUrl>& urls, bool addAll)
{
    const QString script = vask::dropScript(urls, addAll);
    if (!script.isEmpty())
        vaskScript(script);
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Form1::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    openDropped(event->mimeData()->urls(), event->modifiers().testFlag(Qt::ControlModifier));
}

void Form1::Command1_Click()
{
    WebBrowser2->ExecWB(WebBrowser::OLECMDID_REFRESH, WebBrowser::OLECMDEXECOPT_DONTPROMPTUSER,
                        nullptr, nullptr);
}

void Form1::Command2_Click()
{
    vaskScript(QStringLiteral("background white"));
}

void Form1::Command3_Click()
{
    vaskScript(QStringLiteral("load caffeine.xyz"));
}

void Form1::Command4_Click()
{
    vaskScript(QStringLiteral("spin on"));
}

void Form1::Command5_Click()
{
    vaskScript(QStringLiteral("spin off"));
}

void Form1::Command6_Click()
{
    const QString script = Text1->text();
    vaskScript(script);
    m_commandLine->remember(script);
}
