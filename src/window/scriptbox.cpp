#include "scriptbox.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// On a block whose line break before it was not the box's own: the
// character(s) that stood there.
constexpr int separatorProperty = QTextFormat::UserProperty + 1;

// What QTextCursor::insertText turns into a new block.
bool breaksBlock(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) ||
           c == QChar(0xfdd1);
}

} // namespace

ScriptBox::ScriptBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab walks the keyboard order instead of typing a tab.
    setTabChangesFocus(true);
}

QString ScriptBox::text() const
{
    // toPlainText() would turn no-break spaces into spaces and U+2028 into
    // LF; the blocks' own text is what was typed or pasted.
    QString text;
    const QTextBlock first = document()->begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first) {
            const QVariant separator = block.blockFormat().property(separatorProperty);
            text += separator.isValid() ? separator.toString() : QStringLiteral("\r\n");
        }
        text += block.text();
    }
    return text;
}

void ScriptBox::setText(const QString& text)
{
    clear();
    QTextCursor cursor(document());
    insertExactText(cursor, text);
    document()->clearUndoRedoStacks();
    moveCursor(QTextCursor::Start);
}

void ScriptBox::keyPressEvent(QKeyEvent* event)
{
    // Enter makes the box's own line break (Shift+Enter too, where the
    // editor would put a U+2028 in), never one copied from a marked block.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !isReadOnly() &&
        !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        QTextCursor cursor = textCursor();
        cursor.insertBlock(QTextBlockFormat());
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ScriptBox::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    insertExactText(cursor, source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

void insertExactText(QTextCursor& cursor, const QString& text)
{
    cursor.beginEditBlock();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!breaksBlock(text[i]))
            continue;
        cursor.insertText(text.mid(start, i - start));
        QTextBlockFormat format;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i; // the box's own line break
        else
            format.setProperty(separatorProperty, QString(text[i]));
        cursor.insertBlock(format);
        start = i + 1;
    }
    cursor.insertText(text.mid(start));
    cursor.endEditBlock();
}
