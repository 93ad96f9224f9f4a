#pragma once

#include <QPlainTextEdit>

// A multi-line text box whose text reads and writes with CR LF line breaks,
// the form in which the initial texts are given and in which scripts are sent.
class ScriptBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ScriptBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
};

// CR LF, lone CR and lone LF all become the box's own line break, LF.
QString toBoxText(const QString& text);
// Every LF becomes CR LF.
QString fromBoxText(const QString& text);
