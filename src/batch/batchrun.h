#pragma once

#include "errorreport.h"
#include "localfileguard.h"
#include "viewerfiles.h"
#include "viewerview.h"

#include <QObject>
#include <QSize>
#include <QString>

namespace vask {
class StructureFetcher;
}

// One run of a script without the program's window: the page in a view of
// its own, never shown where anyone sees it, the script handed to the page
// directly (no command file is written or read, so nothing in the folder can
// take over the run), each statement's report printed, and the exit status
// given. Files the script writes go to the working folder, by the window's
// rules.
class BatchRun : public QObject
{
    Q_OBJECT

public:
    // script: the line to run; viewerSize: the viewer's size in pixels.
    BatchRun(QString script, QSize viewerSize, QObject* parent = nullptr);
    ~BatchRun() override;

    void start();
    // The page's renderer process, or 0 while there is none.
    qint64 rendererProcessId() const { return m_view.renderProcessPid(); }

signals:
    // 0: every statement ran; 1: one failed; 2: the viewer could not start
    // or stopped.
    void finished(int exitCode);

private:
    // Where the view's failures go: the viewer cannot start, exit status 2.
    class Report : public ErrorReport
    {
    public:
        explicit Report(BatchRun& run)
            : m_run(run)
        {}
        void show(const QString& message) override { m_run.end(2, {message}); }

    private:
        BatchRun& m_run;
    };

    void pageLoaded(bool ok);
    void lineDone(bool ok, const QString& status, const QByteArray& reportsJson);
    void rendererTerminated(int status, int exitCode);
    // Prints errors (each an "error: " line) on standard error, once.
    void end(int exitCode, const QStringList& errors);

    QString m_script;
    QSize m_size;
    // Before the view, which may report as it is made.
    bool m_loaded = false;
    bool m_ended = false;
    Report m_report;
    ViewerView m_view;
    ViewerFiles m_files;
    LocalFileGuard m_fileGuard;
    vask::StructureFetcher* m_fetcher;
};
