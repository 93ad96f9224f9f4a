#pragma once

#include <QCompleter>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>

class QTextCursor;

// A multi-line text box whose text reads and writes with CR LF line breaks,
// the form in which the initial texts are given and in which scripts are sent.
// Every other character reads back exactly as it went in, however it got
// there (typed, pasted, dropped or set).
class ScriptBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ScriptBox(QWidget* parent = nullptr);

    // The box's own line breaks as CR LF; anything else as it was given.
    QString text() const;
    // A CR LF pair becomes the box's own line break.
    void setText(const QString& text);

    // The keys of a command line (off by default): Ctrl+Enter asks for the
    // script to be executed, Ctrl+Up and Ctrl+Down (and Up on the first
    // line, Down on the last) for another script of the history, Ctrl+Space
    // for the word at the cursor to be completed.
    void setCommandKeys(bool on) { m_commandKeys = on; }
    // Asked for another script (step -1 the older, +1 the newer); false when
    // there is none, and the key does what it did before.
    void setRecall(std::function<bool(int step)> recall) { m_recall = std::move(recall); }
    // While its popup is shown, the keys that choose from it are its own.
    void setCompleter(QCompleter* completer) { m_completer = completer; }

signals:
    void executeAsked();
    void completionAsked();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool commandKey(QKeyEvent* event);
    // Whether the cursor could not move a line up (down) in the box as laid out.
    bool onEdgeLine(bool up) const;

    bool m_commandKeys = false;
    std::function<bool(int)> m_recall;
    QPointer<QCompleter> m_completer;
};

// Inserts text at the cursor so that ScriptBox::text() gives it back: the
// document turns CR, LF, U+2029 and two noncharacters into line breaks of its
// own; all but CR LF are kept as line breaks that remember what they were.
void insertExactText(QTextCursor& cursor, const QString& text);
