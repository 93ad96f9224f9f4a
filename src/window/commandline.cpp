/*
 * Turns a script box into a command line with a recallable history and word completion. An
 * executed script goes into the history in memory and, where the history file can be written, into
 * a queue that a short timer flushes to that file. Completion takes two steps: the request notes
 * the box's text and cursor and asks the page for words, then the answer, or a timeout with the
 * words last received, leads to the same completing step. That step gives up if the text or cursor
 * has changed since, and otherwise edits the word or opens a list.
 */
#include "commandline.h"

#include "scriptbox.h"
#include "viewerwords.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>

#include <utility>

CommandLine::CommandLine(ScriptBox* box, ViewerWords* words, QString workFolder,
                         const QString& historyPath, std::function<void(const QString&)> note,
                         QObject* parent)
    : QObject(parent)
    , m_box(box)
    , m_words(words)
    , m_workFolder(std::move(workFolder))
    , m_note(std::move(note))
    , m_recall(m_history)
    , m_completer(new QCompleter(this))
    , m_choices(new QStringListModel(this))
{
    if (!historyPath.isEmpty()) {
        vask::HistoryFile file(historyPath);
        vask::HistoryFile::Loaded loaded = file.load();
        m_history.setEntries(loaded.entries);
        // Without a writable file m_file stays empty, and remember then queues nothing for save.
        if (loaded.writable)
            m_file = file;
        if (!loaded.note.isEmpty() && m_note)
            m_note(loaded.note);
    }

    m_completer->setModel(m_choices);
    m_completer->setWidget(m_box);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->popup()->setObjectName(QStringLiteral("completions"));
    m_box->setCompleter(m_completer);
    m_box->setCommandKeys(true);

    m_answerWait.setSingleShot(true);
    m_answerWait.setInterval(answerWaitMs);
    connect(&m_answerWait, &QTimer::timeout, this, [this] {
        // No answer: the page is loading, busy or gone.
        m_pending = 0;
        complete(m_lastWords);
    });

    m_box->setRecall([this](int step) { return recall(step); });
    m_saveSoon.setSingleShot(true);
    m_saveSoon.setInterval(saveDelayMs);
    connect(&m_saveSoon, &QTimer::timeout, this, &CommandLine::save);
    connect(m_box, &ScriptBox::completionAsked, this, &CommandLine::askForWords);
    connect(m_box, &QPlainTextEdit::textChanged, this, &CommandLine::followTyping);
    connect(m_words, &ViewerWords::answered, this, &CommandLine::wordsAnswered);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &CommandLine::chosen);
}

CommandLine::~CommandLine()
{
    // The window is going: there is no one left to tell of a failure.
    m_note = {};
    // A running timer means scripts are queued that save has not yet tried to write.
    if (m_saveSoon.isActive())
        save();
}

void CommandLine::remember(const QString& script)
{
    m_recall.reset();
    if (!m_history.add(script) || !m_file)
        return;
    m_unsaved << script;
    // The queue outlives a failed save, so it is bounded: with a limit of 3 and a, b, c waiting,
    // adding d drops a.
    if (m_unsaved.size() > m_history.limit())
        m_unsaved.removeFirst();
    // A running timer is not restarted, so a quick run of scripts cannot keep putting the write
    // off: scripts at 0 and 60 ms are both written at about 100 ms.
    if (!m_saveSoon.isActive())
        m_saveSoon.start();
}

void CommandLine::save()
{
    m_saveSoon.stop();
    // On failure the queue is kept, and the next save tries these scripts again along with the
    // newer ones.
    const QString error = m_file->append(m_unsaved, m_history.limit());
    if (error.isEmpty())
        m_unsaved.clear();
    // Said once a run: the script itself was sent all the same.
    if (!error.isEmpty() && !std::exchange(m_saveFailed, true) && m_note)
        m_note(error + QStringLiteral(". Scripts are remembered until vask closes."));
}

bool CommandLine::recall(int step)
{
    const std::optional<QString> shown =
        step < 0 ? m_recall.older(m_box->text()) : m_recall.newer();
    if (!shown)
        return false;
    m_completer->popup()->hide();
    // Setting the text emits textChanged at once; the flag keeps followTyping from taking a
    // recalled script for typing.
    m_recalling = true;
    m_box->setText(*shown);
    m_recalling = false;
    // At the end, as a console editor leaves it: Up walks the script's own
    // lines first.
    m_box->moveCursor(QTextCursor::End);
    return true;
}

void CommandLine::askForWords()
{
    // This snapshot is what complete compares the box with later. Asking again replaces it and
    // restarts the wait.
    m_pendingText = m_box->text();
    m_pendingCursor = m_box->textCursor().position();
    m_pending = m_words->ask();
    m_answerWait.start();
}

void CommandLine::wordsAnswered(int id, const QVariantMap& words)
{
    if (id != m_pending)
        return;
    m_pending = 0;
    m_answerWait.stop();
    vask::WordLists lists = vask::WordLists::fromVariant(words);
    if (!lists.isEmpty())
        m_lastWords = lists;
    // An empty answer neither overwrites the words kept from before nor stops the completion,
    // which falls back on them.
    complete(lists.isEmpty() ? m_lastWords : lists);
}

namespace {

// The box's text as its cursor counts it: one character per line break.
QString cursorText(const ScriptBox* box)
{
    QString text;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        // The break goes before a block, not after it: lines "ab" and "cd" give "ab\ncd", with c
        // at position 3 as in QTextCursor.
        if (block != box->document()->begin())
            text += QChar(u'\n');
        text += block.text();
    }
    return text;
}

} // namespace

void CommandLine::complete(const vask::WordLists& words)
{
    // Typed on while the page was asked: what it answered is for a text no
    // longer there.
    if (m_box->text() != m_pendingText || m_box->textCursor().position() != m_pendingCursor) {
        emit completed();
        return;
    }
    const QString text = cursorText(m_box);
    const vask::CompletionSpot spot = vask::completionSpot(text, m_pendingCursor);
    const QString folder = m_workFolder;
    const vask::Completion found = vask::completionFor(
        spot, words, [&folder](const QString& prefix) { return vask::fileNames(folder, prefix); });
    // The sensitivity also tells the kind of candidate: case-sensitive ones are handled as file
    // names.
    const bool files = found.sensitivity == Qt::CaseSensitive;
    if (found.candidates.size() == 1) {
        replaceWord(spot, vask::replacementFor(spot, found.candidates.first(), files, true, text));
    } else if (found.candidates.size() > 1) {
        const QString common = vask::commonPrefix(found.candidates, found.sensitivity);
        // Several candidates extend the word as far as they agree: for "sp", "spin" and "spinner"
        // put in "spin", while "spin" and "split" leave it alone.
        if (common.size() > spot.prefix.size())
            replaceWord(spot, vask::replacementFor(spot, common, files, false, text));
        m_choicesAreFiles = files;
        m_choices->setStringList(found.candidates);
        m_completer->setCaseSensitivity(found.sensitivity);
        // The word may just have grown, so its prefix is worked out again from the box rather than
        // taken from spot.
        m_completer->setCompletionPrefix(
            vask::completionSpot(cursorText(m_box), m_box->textCursor().position()).prefix);
        QAbstractItemView* popup = m_completer->popup();
        popup->setCurrentIndex(m_completer->completionModel()->index(0, 0));
        QRect place = m_box->cursorRect();
        place.setWidth(popup->sizeHintForColumn(0) +
                       popup->verticalScrollBar()->sizeHint().width());
        m_completer->complete(place);
    }
    emit completed();
}

void CommandLine::chosen(const QString& word)
{
    // The user may have typed on while the list was open, so the word's bounds are found afresh.
    const QString text = cursorText(m_box);
    const vask::CompletionSpot spot = vask::completionSpot(text, m_box->textCursor().position());
    replaceWord(spot, vask::replacementFor(spot, word, m_choicesAreFiles, true, text));
}

void CommandLine::followTyping()
{
    if (m_recalling)
        return;
    QAbstractItemView* popup = m_completer->popup();
    if (!popup->isVisible())
        return;
    // The list follows the word as it is typed on, and goes with it.
    const vask::CompletionSpot spot =
        vask::completionSpot(cursorText(m_box), m_box->textCursor().position());
    m_completer->setCompletionPrefix(spot.prefix);
    // An empty prefix would match the whole list, so it has to be tested apart from the count.
    if (m_completer->completionCount() == 0 || spot.prefix.isEmpty())
        popup->hide();
    else
        popup->setCurrentIndex(m_completer->completionModel()->index(0, 0));
}

void CommandLine::replaceWord(const vask::CompletionSpot& spot, const QString& with)
{
    QTextCursor cursor = m_box->textCursor();
    cursor.setPosition(int(spot.start));
    // The selection spans the whole word, so inserting replaces it; where start equals end, the
    // text is simply inserted.
    cursor.setPosition(int(spot.end), QTextCursor::KeepAnchor);
    cursor.insertText(with);
    m_box->setTextCursor(cursor);
}
