#include "callline.h"

#include <charconv>

namespace vask {

QString prepareScript(QString script) {
    script.replace(QChar(u'\r'), QChar(u';'));
    script.replace(QChar(u'\n'), QChar(u';'));
    return script;
}

QString escapeScript(const QString& prepared) {
    QString escaped;
    escaped.reserve(prepared.size() + prepared.size() / 8 + 2);
    for (const QChar c : prepared) {
        if (c == u'\\' || c == u'"')
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

QString tagText(float tag) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, tag, std::chars_format::general, 7);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Seven digits round 0.99999994 up to "1", which is outside the tag's
    // range; the largest seven-digit value below 1 stands in for it.
    if (text == u"1")
        text = QStringLiteral("0.9999999");
    return text;
}

QString callLine(const QString& script, const QString& tagText) {
    const QString escaped = escapeScript(prepareScript(script));
    QString line;
    line.reserve(escaped.size() + tagText.size() + 10);
    line.append(u"docmd(\"").append(escaped).append(u"\",").append(tagText).append(u')');
    return line;
}

} // namespace vask
