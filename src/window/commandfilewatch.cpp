#include "commandfilewatch.h"

#include "localfileguard.h"
#include "viewerview.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <sys/stat.h>

CommandFileWatch::CommandFileWatch(ViewerView& view, QString commandFilePath, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_commandFilePath(std::move(commandFilePath))
{
    // A rewrite shows up as several change events (truncate, write, close);
    // one read by the page is enough for all of them.
    m_poke.setSingleShot(true);
    m_poke.setInterval(0);
    connect(&m_poke, &QTimer::timeout, this, &CommandFileWatch::pokePage);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &CommandFileWatch::changed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &CommandFileWatch::folderChanged);
    m_seen = identity();
    watch();
}

void CommandFileWatch::setWorkFolder(const QString& folder, const QString& note)
{
    m_workFolder = folder;
    m_note = note;
}

QString CommandFileWatch::settingsScript() const
{
    // Built by a JSON encoder, so an odd folder name stays a string.
    QJsonObject info{
        {QStringLiteral("url"),
         localFileUrl(QUrl::fromLocalFile(m_commandFilePath)).toString(QUrl::FullyEncoded)},
        {QStringLiteral("charset"), QStringLiteral("utf-8")},
        {QStringLiteral("watched"), true},
    };
    if (!m_workFolder.isEmpty())
        info.insert(
            QStringLiteral("workUrl"),
            localFileUrl(QUrl::fromLocalFile(m_workFolder + u'/')).toString(QUrl::FullyEncoded));
    if (!m_note.isEmpty())
        info.insert(QStringLiteral("note"), m_note);
    return QStringLiteral("window.vaskCommandFile = %1;\n")
        .arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
}

CommandFileWatch::Identity CommandFileWatch::identity() const
{
    struct stat info;
    if (::stat(QFile::encodeName(m_commandFilePath).constData(), &info) != 0)
        return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino)};
}

void CommandFileWatch::watch()
{
    // The folder is watched too: another writer may remove the file or put a
    // new one in its place, which ends the watch on the old one.
    const QString folder = QFileInfo(m_commandFilePath).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (!m_watcher.files().contains(m_commandFilePath) && QFileInfo::exists(m_commandFilePath))
        m_watcher.addPath(m_commandFilePath);
}

void CommandFileWatch::changed()
{
    m_seen = identity();
    watch();
    m_poke.start();
}

// The folder changes with every other file in it too: the reply file is
// written beside the command file twice a line (a temporary file renamed),
// and a read by the page for each of those held the next line's read up by
// as long (the client's round trip doubled on a busy machine). The page is
// poked only when another file now stands at the command file's name (put
// there by a rename, made anew, or removed); a rewrite in place is the
// watched file's own change.
void CommandFileWatch::folderChanged()
{
    watch();
    if (identity() == m_seen)
        return;
    changed();
}

void CommandFileWatch::pokePage()
{
    m_view.run(QStringLiteral("window.vaskReadCommandFile && window.vaskReadCommandFile()"));
}
