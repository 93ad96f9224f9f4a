/*
 * Builds the one line of statements that a windowless run hands to the page, and turns the page's
 * JSON answer into printable lines and an exit code. The command line's values go through
 * parseViewerSize and batchScript before any page exists; batchOutput works on what comes back. No
 * results are carried from one call to the next, and refusals are returned as values for the
 * caller to print.
 */
#include "batchscript.h"

#include "openfiles.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace vask {

namespace {

constexpr int largestSide = 4096;

// Every report on a line of its own, whatever it holds.
QString oneLine(QString text)
{
    // A whole run of breaks becomes one space, so a, CR, LF, LF, b comes out as "a b".
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+")),
                 QStringLiteral(" "));
    return text;
}

// A script name the script statement can carry: it stands in double quotes,
// which have no escape, and a line break would end the statement.
QString unusableScriptName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("--run needs the name of a script file");
    for (const QChar c : name)
        if (c == u'"' || c.category() == QChar::Other_Control || c == QChar(0x2028) ||
            c == QChar(0x2029))
            return QStringLiteral("script \"%1\": its name holds a double quote or a control "
                                  "character, which a script statement cannot hold; rename the "
                                  "file")
                .arg(oneLine(name));
    return {};
}

} // namespace

QSize defaultBatchViewerSize()
{
    return {417, 350};
}

std::optional<QSize> parseViewerSize(const QString& text)
{
    // Five digits at most keep toInt from overflowing, yet let 99999 through to the range check
    // below, which refuses it.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})[xX×]([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    if (width < 1 || height < 1 || width > largestSide || height > largestSide)
        return std::nullopt;
    return QSize(width, height);
}

BatchScript batchScript(const QStringList& files, const QString& scriptFile,
                        const QString& statements)
{
    // A file the load statement cannot carry is named by openScript's echo,
    // which would report and go on: a run stops at it instead.
    for (const QString& file : files) {
        // An echo statement is unwrapped to its bare message: mid skips the six characters of
        // echo, space and quote, and the length leaves off the closing quote. For echo "bad", 10
        // characters long, that is mid(6, 3), giving bad.
        const QString alone = openScript({file});
        if (alone.startsWith(QStringLiteral("echo ")))
            return {{}, alone.mid(6, alone.size() - 7)};
    }
    QStringList parts;
    if (!files.isEmpty())
        parts << openScript(files);
    // Null means no script file was asked for; a name that is empty but not null goes on to be
    // refused.
    if (!scriptFile.isNull()) {
        const QString why = unusableScriptName(scriptFile);
        if (!why.isEmpty())
            return {{}, why};
        parts << QStringLiteral("script \"%1\"").arg(scriptFile);
    } else if (!statements.trimmed().isEmpty()) {
        parts << statements;
    }
    return {parts.join(QStringLiteral("; ")), {}};
}

BatchOutput batchOutput(const QJsonObject& outcome)
{
    BatchOutput output;
    bool failed = false;
    for (const QJsonValue& value : outcome.value(QStringLiteral("reports")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString statement = oneLine(entry.value(QStringLiteral("statement")).toString());
        // The key's presence marks the failure, whatever its value, and such an entry's text is
        // not printed.
        if (entry.contains(QStringLiteral("error"))) {
            QString where;
            if (entry.contains(QStringLiteral("in")))
                where = QStringLiteral(" (line %1 of %2)")
                            .arg(entry.value(QStringLiteral("line")).toInt())
                            .arg(oneLine(entry.value(QStringLiteral("in")).toString()));
            output.err << QStringLiteral("error: %1%2: %3")
                              .arg(statement, where,
                                   oneLine(entry.value(QStringLiteral("error")).toString()));
            failed = true;
            continue;
        }
        const QString text = oneLine(entry.value(QStringLiteral("text")).toString());
        if (!text.isEmpty())
            output.out << text;
    }
    // A missing ok counts as a failure. Once a report has failed, the status is left out, and the
    // exit code is 1 even if ok is true.
    if (!outcome.value(QStringLiteral("ok")).toBool(false) && !failed) {
        // Failed without naming a statement: the strip's words say why.
        QString status = oneLine(outcome.value(QStringLiteral("status")).toString());
        if (!status.startsWith(QStringLiteral("error: ")))
            status.prepend(QStringLiteral("error: "));
        output.err << status;
        failed = true;
    }
    output.exitCode = failed ? 1 : 0;
    return output;
}

} // namespace vask
