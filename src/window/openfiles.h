#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The viewer script that opens files given to the program: named on its
// command line or dropped on its window. Plain functions, so what is sent
// can be checked without a window.
namespace vask {

// One load statement per file, in order: the first replaces what is shown
// unless addAll, the others are added. A session file (.vsk) is run as the
// script it is, and files after it are added to what it shows. A name the load statement cannot
// carry (a double quote, a line break or another control character) is not
// loaded; an echo says which and why, before the loads. Paths should be
// absolute: the page looks for a relative name beside the program too.
QString openScript(const QStringList& paths, bool addAll = false);

// The same for dropped URLs; anything but a local file is refused the same way.
QString dropScript(const QList<QUrl>& urls, bool addAll);

// `echo "not loaded: WHAT: WHY"`, with WHAT made safe to stand in the quotes
// (a double quote shown as ', control characters as ?), so no text from
// outside can end the statement or start another.
QString refusalStatement(const QString& what, const QString& why);

} // namespace vask
