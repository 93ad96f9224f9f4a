#include "scriptbox.h"

#include <QAbstractItemView>
#include <QCompleter>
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

bool ScriptBox::event(QEvent* event)
{
    // The completer hands the box every key its list does not take; Tab
    // would move the focus before keyPressEvent saw it, and close the list
    // with it. Left alone, Tab takes the word marked in the list.
    if (event->type() == QEvent::KeyPress && m_completer && m_completer->popup()->isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            key->ignore();
            return false;
        }
    }
    return QPlainTextEdit::event(event);
}

void ScriptBox::keyPressEvent(QKeyEvent* event)
{
    // Left alone while the completer's list is open, Enter takes the word
    // marked in it and Escape closes it.
    if (m_completer && m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->ignore();
            return;
        default:
            break;
        }
    }
    if (m_commandKeys && commandKey(event)) {
        event->accept();
        return;
    }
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

bool ScriptBox::commandKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = held == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!control)
            return false;
        emit executeAsked();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        if (!control && !(held == Qt::NoModifier && onEdgeLine(up)))
            return false;
        return m_recall && m_recall(up ? -1 : 1);
    }
    case Qt::Key_Space:
        if (!control)
            return false;
        emit completionAsked();
        return true;
    default:
        return false;
    }
}

bool ScriptBox::onEdgeLine(bool up) const
{
    // By the lines as drawn: a long line wrapped in the box is walked
    // through before the history is.
    QTextCursor probe = textCursor();
    probe.clearSelection();
    return !probe.movePosition(up ? QTextCursor::Up : QTextCursor::Down);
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
