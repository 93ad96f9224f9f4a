#include "xauthority.h"

namespace vask {

namespace {

// The file's fields are counted strings with a big-endian 16-bit length.
void appendField(QByteArray& out, const QByteArray& field)
{
    out += char((field.size() >> 8) & 0xff);
    out += char(field.size() & 0xff);
    out += field;
}

} // namespace

QByteArray xauthorityEntry(const QByteArray& cookie)
{
    // FamilyWild: libXau matches it against any address; an empty display
    // number matches any display.
    QByteArray entry("\xff\xff", 2);
    appendField(entry, QByteArray());
    appendField(entry, QByteArray());
    appendField(entry, QByteArrayLiteral("MIT-MAGIC-COOKIE-1"));
    appendField(entry, cookie);
    return entry;
}

} // namespace vask
