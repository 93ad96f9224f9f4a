#include "webbrowser.h"

#include "errorreport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// Where the command file is, as a statement run before the page's own
// scripts. Built by a JSON encoder, so an odd folder name stays a string.
QString commandFileScript(const QString& path)
{
    const QJsonObject info{
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
        {QStringLiteral("charset"), QStringLiteral("utf-8")},
        {QStringLiteral("watched"), true},
    };
    return QStringLiteral("window.vaskCommandFile = %1;")
        .arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
}

} // namespace

WebBrowser::WebBrowser(const QString& commandFilePath, ErrorReport& report, QWidget* parent)
    : QWebEngineView(parent)
    , m_report(report)
    , m_commandFilePath(QFileInfo(commandFilePath).absoluteFilePath())
{
    // The engine's own child widget takes the focus; the view must still
    // stand in the keyboard order so that Tab can reach it.
    setFocusPolicy(Qt::StrongFocus);

    QWebEngineSettings* settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);

    QWebEngineScript script;
    script.setName(QStringLiteral("vask-command-file"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(commandFileScript(m_commandFilePath));
    page()->scripts().insert(script);

    // A rewrite shows up as several change events (truncate, write, close);
    // one read by the page is enough for all of them.
    m_poke.setSingleShot(true);
    m_poke.setInterval(0);
    connect(&m_poke, &QTimer::timeout, this, &WebBrowser::pokePage);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &WebBrowser::commandFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &WebBrowser::commandFileChanged);
    watchCommandFile();
}

void WebBrowser::Navigate(const QString& path)
{
    load(QUrl::fromLocalFile(path));
}

void WebBrowser::ExecWB(int command, int option, const QVariant*, QVariant*)
{
    if (command == OLECMDID_REFRESH && option == OLECMDEXECOPT_DONTPROMPTUSER) {
        triggerPageAction(QWebEnginePage::Reload);
        return;
    }
    m_report.show(QStringLiteral("The browser cannot carry out command %1 with option %2.")
                      .arg(command)
                      .arg(option));
}

void WebBrowser::watchCommandFile()
{
    // The folder is watched too: another writer may remove the file or put a
    // new one in its place, which ends the watch on the old one.
    const QString folder = QFileInfo(m_commandFilePath).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (!m_watcher.files().contains(m_commandFilePath) && QFileInfo::exists(m_commandFilePath))
        m_watcher.addPath(m_commandFilePath);
}

void WebBrowser::commandFileChanged()
{
    watchCommandFile();
    m_poke.start();
}

void WebBrowser::pokePage()
{
    page()->runJavaScript(
        QStringLiteral("window.vaskReadCommandFile && window.vaskReadCommandFile()"));
}
