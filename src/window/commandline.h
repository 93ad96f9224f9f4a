#pragma once

#include "commandhistory.h"
#include "completion.h"
#include "historyfile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QCompleter;
class QStringListModel;
class ScriptBox;
class ViewerWords;

// The script box as a command line: the history of the scripts executed
// from it (kept in a file across runs), walked with Ctrl+Up and Ctrl+Down,
// and the word at the cursor completed with Ctrl+Space from the words the
// page gives and the working folder's files. Ctrl+Enter is the window's to
// answer (ScriptBox::executeAsked), as the execute button.
class CommandLine : public QObject
{
    Q_OBJECT

public:
    // box and words: not owned, outlive this; workFolder: where file names
    // are completed from; historyPath: empty keeps no history file; note:
    // told, in words, what became of a history file that could not be used.
    CommandLine(ScriptBox* box, ViewerWords* words, QString workFolder, const QString& historyPath,
                std::function<void(const QString&)> note, QObject* parent = nullptr);
    // Writes a history not yet written.
    ~CommandLine() override;

    // A script executed from the box. The file is written a moment later,
    // once the page has been told of the script: writing it whole, flushed
    // to disk, would hold the window's loop up before the page's poke.
    void remember(const QString& script);
    static constexpr int saveDelayMs = 100;

    const vask::CommandHistory& history() const { return m_history; }
    QCompleter* completer() const { return m_completer; }
    // How long a completion waits for the page's words before it makes do
    // with those it had last.
    static constexpr int answerWaitMs = 1000;

signals:
    // A completion was put in the box, or its list shown, or there was
    // nothing to complete.
    void completed();

private:
    bool recall(int step);
    void save();
    void askForWords();
    void wordsAnswered(int id, const QVariantMap& words);
    void complete(const vask::WordLists& words);
    void chosen(const QString& word);
    void followTyping();
    void replaceWord(const vask::CompletionSpot& spot, const QString& with);

    ScriptBox* m_box;
    ViewerWords* m_words;
    QString m_workFolder;
    std::optional<vask::HistoryFile> m_file;
    std::function<void(const QString&)> m_note;
    bool m_saveFailed = false;
    QStringList m_unsaved; // this run's scripts the file does not hold yet
    QTimer m_saveSoon;
    vask::CommandHistory m_history;
    vask::HistoryRecall m_recall;
    bool m_recalling = false;

    QCompleter* m_completer;
    QStringListModel* m_choices;
    bool m_choicesAreFiles = false;
    // The request under way: its id, the text and cursor it was made for.
    int m_pending = 0;
    QString m_pendingText;
    int m_pendingCursor = -1;
    QTimer m_answerWait;
    vask::WordLists m_lastWords;
};
