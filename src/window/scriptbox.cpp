#include "scriptbox.h"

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
    return fromBoxText(toPlainText());
}

void ScriptBox::setText(const QString& text)
{
    setPlainText(toBoxText(text));
}

QString toBoxText(const QString& text)
{
    QString box = text;
    box.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.replace(QChar(u'\r'), QChar(u'\n'));
    return box;
}

QString fromBoxText(const QString& text)
{
    QString crlf = text;
    crlf.replace(QChar(u'\n'), QStringLiteral("\r\n"));
    return crlf;
}
