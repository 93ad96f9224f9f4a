#include "openfiles.h"

#include "trajectoryreader.h"

namespace vask {

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

// Why the load statement cannot carry the name, or nothing when it can:
// the name stands in double quotes, which have no escape, and the call line
// turns line breaks into statement ends.
QString unloadableName(const QString& path)
{
    if (path.contains(u'"'))
        return QStringLiteral("its name holds a double quote, which a load statement cannot "
                              "hold; rename the file");
    for (const char32_t c : path.toUcs4())
        if (isControl(c))
            return QStringLiteral("its name holds a line break or another control character, "
                                  "which a load statement cannot hold; rename the file");
    return {};
}

struct Parts
{
    QStringList refusals;
    QStringList loads;
};

void addFile(Parts& parts, const QString& path, bool addAll)
{
    const QString why = unloadableName(path);
    if (!why.isEmpty()) {
        parts.refusals << refusalStatement(path, why);
        return;
    }
    // A session (.vsk) is the statements that show it: it replaces what is
    // shown whatever else comes with it, and the files after it are added.
    if (path.endsWith(QStringLiteral(".vsk"), Qt::CaseInsensitive)) {
        parts.loads << QStringLiteral("script \"%1\"").arg(path);
        return;
    }
    // A trajectory's frames go onto the molecule before it, so it is never
    // added as a molecule of its own (vask top.gro md.xtc).
    const bool add = (addAll || !parts.loads.isEmpty()) && !isTrajectoryName(path);
    parts.loads << QStringLiteral("load \"%1\"%2").arg(path, add ? QStringLiteral(" add") : "");
}

QString joined(const Parts& parts)
{
    return (parts.refusals + parts.loads).join(QStringLiteral("; "));
}

} // namespace

QString refusalStatement(const QString& what, const QString& why)
{
    // A dropped data: URL can be megabytes; the strip shows one line anyway.
    constexpr qsizetype longest = 300;
    const QString text = QStringLiteral("not loaded: %1: %2")
                             .arg(what.size() > longest ? what.left(longest) + u'…' : what, why);
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'"')
            shown += u'\'';
        else if (isControl(c))
            shown += u'?';
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return QStringLiteral("echo \"%1\"").arg(shown);
}

QString openScript(const QStringList& paths, bool addAll)
{
    Parts parts;
    for (const QString& path : paths)
        addFile(parts, path, addAll);
    return joined(parts);
}

QString dropScript(const QList<QUrl>& urls, bool addAll)
{
    Parts parts;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            addFile(parts, url.toLocalFile(), addAll);
        else
            parts.refusals << refusalStatement(
                url.toDisplayString(),
                QStringLiteral("it is not a file on this computer (vask opens local files only)"));
    }
    return joined(parts);
}

} // namespace vask
