// Writes the command file as the window does, for the Python client's test
// to compare its own against: the script comes on standard input (UTF-8),
// the tag and the file's path as arguments. With --tag BITS it prints the
// tag the window draws from those 32 random bits instead.
#include "callline.h"
#include "commandfile.h"
#include "tagsource.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--tag") {
        const auto bits = std::uint32_t(QByteArray(argv[2]).toULong());
        std::printf("%s\n", qPrintable(vask::tagText(vask::TagSource::tagFromBits(bits))));
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TAG FILE < SCRIPT\n", argv[0]);
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QString script = QString::fromUtf8(in.readAll());
    const QString line = vask::callLine(script, QString::fromLatin1(argv[1]));
    if (const auto error = vask::writeCommandFile(QFile::decodeName(argv[2]), line)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->message()));
        return 1;
    }
    return 0;
}
