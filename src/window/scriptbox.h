#pragma once

#include <QPlainTextEdit>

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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

// Inserts text at the cursor so that ScriptBox::text() gives it back: the
// document turns CR, LF, U+2029 and two noncharacters into line breaks of its
// own; all but CR LF are kept as line breaks that remember what they were.
void insertExactText(QTextCursor& cursor, const QString& text);
