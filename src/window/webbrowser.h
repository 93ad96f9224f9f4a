#pragma once

#include <QFileSystemWatcher>
#include <QTimer>
#include <QVariant>
#include <QWebEngineView>

class ErrorReport;

// The embedded browser, with the two calls the window makes of it. It also
// tells the page when the command file changes, so the page need not poll it.
class WebBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    enum OleCommand { OLECMDID_REFRESH = 22 };
    enum OleOption { OLECMDEXECOPT_DONTPROMPTUSER = 2 };

    WebBrowser(const QString& commandFilePath, ErrorReport& report, QWidget* parent = nullptr);

    // Opens a local file by its path.
    void Navigate(const QString& path);
    // Only a reload without prompting is supported; anything else is reported.
    void ExecWB(int command, int option, const QVariant* in, QVariant* out);

private:
    void watchCommandFile();
    void commandFileChanged();
    void pokePage();

    ErrorReport& m_report;
    QString m_commandFilePath;
    QFileSystemWatcher m_watcher;
    QTimer m_poke;
};
