#include "callline.h"

#include <charconv>

namespace vask {

QString prepareScript(QString script)
{
    return script.replace(u'\r', u';').replace(u'\n', u';');
}

QString escapeScript(const QString& prepared)
{
    // Sized first and filled in place: scripts can be pasted files.
    QString escaped(prepared.size() + prepared.count(u'\\') + prepared.count(u'"'),
                    Qt::Uninitialized);
    QChar* out = escaped.data();
    for (const QChar c : prepared) {
        if (c == u'\\' || c == u'"')
            *out++ = u'\\';
        *out++ = c;
    }
    return escaped;
}

QString tagText(float tag)
{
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

QString callLine(const QString& script, const QString& tagText)
{
    const QString escaped = escapeScript(prepareScript(script));
    const QStringView head = u"docmd(\"", middle = u"\",";
    QString line;
    line.reserve(head.size() + escaped.size() + middle.size() + tagText.size() + 1);
    line.append(head).append(escaped).append(middle).append(tagText).append(u')');
    return line;
}

} // namespace vask
