#pragma once

#include <QString>

// The one line of page script that carries a viewer script to the hosted
// page: docmd("<prepared script>",<tag>)
namespace vask {

// Every CR, then every LF, becomes ";", so CR LF turns into ";;".
QString prepareScript(QString script);

// Content of a double-quoted page-script string: a backslash goes before
// every backslash and double quote, and nothing else is touched.
QString escapeScript(const QString& prepared);

// Decimal text of a tag in [0, 1): at most seven significant digits, a point
// whatever the locale, no sign, never rounded up to 1.
QString tagText(float tag);

QString callLine(const QString& script, const QString& tagText);

} // namespace vask
