#pragma once

#include "volume.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace vask {

// The most points a map may have, in the file or once its crystal's cell is
// filled: the page holds them as 4-byte floats within its 512 MB.
constexpr long long kMaxVolumePoints = 128'000'000;

// How a CCP4/MRC header describes its data, read before the data is.
struct Ccp4Layout
{
    std::array<int, 3> points{}; // columns, rows, sections as the file has them
    int mode = 0;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
};

// The header of a CCP4/MRC map (the first 1024 bytes and its extended
// header's length), or why it is not one that can be read. fileBytes: the
// length of the whole file, which the data must fit in.
std::variant<Ccp4Layout, QString> ccp4Layout(const QByteArray& head, qint64 fileBytes);

// A CCP4/MRC map (modes 0, 1, 2, 6 and 12, either byte order, any axis
// order). A map of a crystal (a space group other than P1) is filled out to
// its whole unit cell by the group's symmetry; any other is the box it is.
std::variant<Volume, QString> readCcp4(const QByteArray& bytes);

} // namespace vask
