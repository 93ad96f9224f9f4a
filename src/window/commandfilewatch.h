#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class ViewerView;

// Tells the page where the command file is, and pokes it to read the file
// again whenever the file changes, so the page need not poll it.
class CommandFileWatch : public QObject
{
    Q_OBJECT

public:
    // commandFilePath: absolute.
    CommandFileWatch(ViewerView& view, QString commandFilePath, QObject* parent = nullptr);

    // The working folder, where relative names are looked for, when the
    // command file is elsewhere; note: why it is, for the status strip.
    void setWorkFolder(const QString& folder, const QString& note);

    // Where the command file is, as a statement the page runs before its
    // own scripts.
    QString settingsScript() const;

private:
    // Which file stands at the command file's name: none, or its device and
    // inode.
    struct Identity
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const;

    void watch();
    void changed();
    void folderChanged();
    void pokePage();

    ViewerView& m_view;
    QString m_commandFilePath;
    QString m_workFolder;
    QString m_note;
    QFileSystemWatcher m_watcher;
    QTimer m_poke;
    Identity m_seen;
};
