#pragma once

#include "commandfolder.h"
#include "tagsource.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>

class CommandLine;
class ErrorReport;
class QPushButton;
class ScriptBox;
class ViewerFetch;
class ViewerFiles;
class WebBrowser;

namespace vask {
class StructureFetcher;
}

class Form1 : public QWidget
{
    Q_OBJECT

public:
    // Without a report of the caller's, failures show in a message box.
    explicit Form1(ErrorReport* report = nullptr, QWidget* parent = nullptr);
    ~Form1() override;

    // Sends a viewer script to the page through the command file.
    void vaskScript(const QString& scmd);
    // Shows the files given to the program: the first instead of what is
    // shown, the others beside it (all beside it with addAll). Relative
    // names are against the working folder. One script, so none is lost.
    void openFiles(const QStringList& paths, bool addAll = false);
    // Dropped URLs, the same way; what is not a local file is refused.
    void openDropped(const QList<QUrl>& urls, bool addAll);

    ScriptBox* Text1;
    QPushButton* Command6;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command4;
    QPushButton* Command5;
    ScriptBox* Text2;
    WebBrowser* WebBrowser2;

    // Text1's history and completion.
    CommandLine* commandLine() const { return m_commandLine; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyTabOrder();
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();

    std::unique_ptr<ErrorReport> m_ownReport;
    ErrorReport* m_report;
    // Where this window's command file is: the working folder, unless
    // another window took that first.
    vask::CommandFolder m_folder;
    vask::TagSource m_tags;
    ViewerFiles* m_files;
    vask::StructureFetcher* m_fetcher;
    ViewerFetch* m_fetch;
    CommandLine* m_commandLine;
};
