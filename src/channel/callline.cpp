#include "callline.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace vask {

QString prepareScript(QString script)
{
    // One walk does both replacements: each character is either CR, LF or
    // neither, so the order of the two passes cannot change the result.
    QChar* c = script.data();
    QChar* const end = c + script.size();
    for (; c != end; ++c) {
        if (*c == u'\r' || *c == u'\n')
            *c = u';';
    }
    return script;
}

namespace {

qsizetype escapedSize(const QString& text)
{
    // Plain arithmetic over the UTF-16 units, so the compiler can run it over
    // many characters at once: long scripts pass through here first.
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype backslashes = 0;
    for (qsizetype i = 0, size = text.size(); i < size; ++i)
        backslashes += (units[i] == u'\\') | (units[i] == u'"');
    return text.size() + backslashes;
}

// Writes the escaped text to out, which has room for it; with breaks set,
// line breaks become ";" on the way, as prepareScript would have made them.
QChar* writeEscaped(QChar* out, const QString& text, bool breaks)
{
    auto* to = reinterpret_cast<char16_t*>(out);
    const auto* from = reinterpret_cast<const char16_t*>(text.utf16());
    const auto* const end = from + text.size();
    for (; from != end; ++from) {
        const char16_t c = *from;
        if (c == u'\\' || c == u'"') {
            *to++ = u'\\';
            *to++ = c;
        } else if (breaks && (c == u'\r' || c == u'\n')) {
            *to++ = u';';
        } else {
            *to++ = c;
        }
    }
    return reinterpret_cast<QChar*>(to);
}

} // namespace

QString escapeScript(const QString& prepared)
{
    QString escaped(escapedSize(prepared), Qt::Uninitialized);
    writeEscaped(escaped.data(), prepared, false);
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
    // Scripts may be megabytes long: the line is built in one allocation and
    // one walk over the script, preparing and escaping together.
    static constexpr char16_t head[] = u"docmd(\"";
    static constexpr char16_t middle[] = u"\",";
    const qsizetype headSize = std::size(head) - 1;
    const qsizetype middleSize = std::size(middle) - 1;
    QString line(headSize + escapedSize(script) + middleSize + tagText.size() + 1,
                 Qt::Uninitialized);
    QChar* out = line.data();
    out = std::copy(head, head + headSize, out);
    out = writeEscaped(out, script, true);
    out = std::copy(middle, middle + middleSize, out);
    out = std::copy(tagText.cbegin(), tagText.cend(), out);
    *out = u')';
    return line;
}

} // namespace vask
