#pragma once

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// What a run without a window (vask --run, vask -c) sends to the page and
// what it prints of the answer. Plain functions over values, so both can be
// checked without an engine.
namespace vask {

// The viewer's size when --size is not given: the window's viewer (417 ×
// 369) less the status strip under it (19 px), which a run does not show.
QSize defaultBatchViewerSize();

// "WIDTHxHEIGHT" (x, X or ×), each from 1 to 4096; nothing when the text is
// not such a size.
std::optional<QSize> parseViewerSize(const QString& text);

struct BatchScript
{
    QString script; // the statements to run, as one line
    QString error;  // why there is nothing to run; empty when there is
};

// Loads the files (absolute paths: the first replaces, the others are
// added), then runs scriptFile as the script statement would (a relative
// name is looked for in the working folder, then beside the program), or
// the statements.
BatchScript batchScript(const QStringList& files, const QString& scriptFile,
                        const QString& statements);

struct BatchOutput
{
    QStringList out;  // a line for each statement that reported
    QStringList err;  // "error: STATEMENT: REASON"
    int exitCode = 0; // 0, or 1 when a statement failed
};

// What to print of a line's outcome ({ ok, status, reports: [{ statement,
// text, value, error, in, line }] }, as the page's interpreter gives it).
BatchOutput batchOutput(const QJsonObject& outcome);

} // namespace vask
