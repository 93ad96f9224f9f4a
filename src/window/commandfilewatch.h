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

private:
    void watch();
    void changed();
    void pokePage();

    ViewerView& m_view;
    QString m_commandFilePath;
    QFileSystemWatcher m_watcher;
    QTimer m_poke;
};
