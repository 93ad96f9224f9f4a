/*
 * Turns the bytes of a CCP4/MRC map into a Volume, or into a sentence saying why it cannot be
 * read. ccp4Layout checks the header alone, so a caller can refuse a map before loading its data;
 * readCcp4 runs the same checks first and then leans on them. The values are decoded to floats
 * here and handed with the header to gemmi, which puts the axes in X, Y, Z order and fills a
 * crystal's cell by symmetry. The grid's size and values are taken back only after that, since the
 * setup changes both.
 */
#include "ccp4reader.h"

#include <gemmi/ccp4.hpp>

#include <QLocale>
#include <QSysInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

constexpr int kHeaderWords = 256;

// The byte order of the file: its machine stamp says it (0x44 little
// endian, 0x11 big). Some writers leave the stamp empty; the mode word,
// which is small, then tells.
std::optional<bool> bigEndian(const QByteArray& head)
{
    const auto stamp = static_cast<unsigned char>(head[53 * 4]);
    if (stamp == 0x44 || stamp == 0x41)
        return false;
    if (stamp == 0x11)
        return true;
    // The mode is copied as the file has it. On a little-endian machine a big-endian mode 2 reads
    // as 0x02000000, far over 16, and only the swapped value, 2, passes. Where neither passes, the
    // order stays unknown and ccp4Layout refuses the map.
    quint32 mode;
    std::memcpy(&mode, head.constData() + 12, 4);
    if (mode <= 16)
        return false;
    if (qFromBigEndian(mode) <= 16)
        return true;
    return std::nullopt;
}

// Word w of the header, counted from 1: word 4 is at byte 12. The caller must have made sure that
// head reaches that far.
qint32 word(const QByteArray& head, int w, bool big)
{
    qint32 v;
    std::memcpy(&v, head.constData() + 4 * (w - 1), 4);
    return big ? qFromBigEndian(v) : qFromLittleEndian(v);
}

// Bytes per value, with 0 for a mode that is not read. ccp4Layout refuses on 0, so readCcp4 can
// divide by the result.
int valueBytes(int mode)
{
    switch (mode) {
    case 0:
        return 1;
    case 1:
    case 6:
    case 12:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

QString modeName(int mode)
{
    switch (mode) {
    case 3:
        return u"complex numbers of two 16-bit integers"_s;
    case 4:
        return u"complex numbers of two 32-bit floats"_s;
    case 101:
        return u"4-bit integers"_s;
    default:
        return u"a mode the format does not define"_s;
    }
}

// Spreads a half float's bits out to a float's: the sign moves from bit 15 to bit 31, and the 10
// mantissa bits become the top 10 of 23. 0xC100 has sign 1, exponent 16 and mantissa 256, which
// gives -(1 + 256/1024) × 2 = -2.5.
float halfToFloat(quint16 h)
{
    const quint32 sign = quint32(h & 0x8000u) << 16;
    const quint32 exponent = (h >> 10) & 0x1f;
    const quint32 mantissa = h & 0x3ffu;
    quint32 bits;
    // Exponent 0 marks zero and the subnormals, which have no implied leading 1: the value is the
    // mantissa times 2^-24.
    if (exponent == 0) {
        const float tiny = std::ldexp(float(mantissa), -24);
        return sign ? -tiny : tiny;
    }
    // Infinity and NaN need the float's own top exponent, 255. Other exponents change bias from 15
    // to 127, hence 112 more: 15, as in 1.0, becomes 127.
    if (exponent == 31)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

template <typename T> T take(const char* p, bool big)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return big ? qFromBigEndian(v) : qFromLittleEndian(v);
}

// The file's values as floats, in its own order. Debian 12's gemmi reads no
// float16 and swaps the bytes of 16-bit values only after making floats of
// them, so the values are decoded here and gemmi is given floats.
std::vector<float> decode(const char* data, std::size_t n, int mode, bool big)
{
    std::vector<float> out(n);
    switch (mode) {
    case 0:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = float(static_cast<qint8>(data[i]));
        break;
    case 1:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = float(take<qint16>(data + 2 * i, big));
        break;
    case 6:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = float(take<quint16>(data + 2 * i, big));
        break;
    case 12:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = halfToFloat(take<quint16>(data + 2 * i, big));
        break;
    // Mode 2, the one mode left once ccp4Layout has passed the header. The bytes are put in order
    // as an integer before they become a float.
    default:
        for (std::size_t i = 0; i < n; ++i) {
            const quint32 bits = take<quint32>(data + 4 * i, big);
            std::memcpy(&out[i], &bits, 4);
        }
    }
    return out;
}

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

std::variant<Ccp4Layout, QString> ccp4Layout(const QByteArray& head, qint64 fileBytes)
{
    // The length comes first, since the checks below read words at fixed places in these 1024
    // bytes.
    if (head.size() < kHeaderWords * 4)
        return u"it is cut short: a CCP4/MRC map starts with a header of 1024 bytes, and the file "
               "has %1"_s.arg(number(head.size()));
    if (head.mid(52 * 4, 4) != "MAP ")
        return u"it is not a CCP4/MRC map (the word MAP is not where the format puts it)"_s;
    const auto big = bigEndian(head);
    if (!big)
        return u"its byte order cannot be told (the machine stamp is neither little nor big "
               "endian)"_s;
    Ccp4Layout layout;
    for (int a = 0; a < 3; ++a) {
        layout.points[a] = word(head, 1 + a, *big);
        if (layout.points[a] < 1)
            return u"its header gives %1 points along an axis"_s.arg(layout.points[a]);
    }
    layout.mode = word(head, 4, *big);
    const int bytes = valueBytes(layout.mode);
    if (bytes == 0)
        return u"its values are in mode %1 (%2), which vask does not read (it reads modes 0, 1, "
               "2, 6 and 12)"_s.arg(layout.mode)
                   .arg(modeName(layout.mode));
    const long long points = (long long)layout.points[0] * layout.points[1] * layout.points[2];
    if (points > kMaxVolumePoints)
        return u"it has %1 points, more than the %2 the viewer holds"_s.arg(number(points))
            .arg(number(kMaxVolumePoints));
    for (int a = 0; a < 3; ++a) {
        // readCcp4 divides the cell's edges by these intervals, so none may be 0.
        if (word(head, 8 + a, *big) < 1)
            return u"its header gives a sampling of %1 intervals along the cell's edge"_s.arg(
                word(head, 8 + a, *big));
        float length;
        const qint32 w = word(head, 11 + a, *big);
        std::memcpy(&length, &w, 4);
        // Written as a negated test so that NaN, for which > is false, is refused along with 0 and
        // negative lengths.
        if (!(length > 0) || !std::isfinite(length))
            return u"its header gives a cell edge of %1 Å"_s.arg(double(length));
        float angle;
        const qint32 wa = word(head, 14 + a, *big);
        std::memcpy(&angle, &wa, 4);
        if (!(angle > 0 && angle < 180))
            return u"its header gives a cell angle of %1°"_s.arg(double(angle));
    }
    for (int a = 0; a < 3; ++a) {
        const int axis = word(head, 17 + a, *big);
        if (axis < 1 || axis > 3)
            return u"its header gives %1 as an axis (MAPC, MAPR and MAPS must be 1, 2 and 3 in "
                   "some order)"_s.arg(axis);
    }
    // Three different numbers from 1 to 3 are a permutation, which readCcp4 needs to place each of
    // the file's axes.
    if (word(head, 17, *big) == word(head, 18, *big) ||
        word(head, 17, *big) == word(head, 19, *big) ||
        word(head, 18, *big) == word(head, 19, *big))
        return u"its header names an axis twice (MAPC, MAPR and MAPS must be 1, 2 and 3 in some "
               "order)"_s;
    const qint32 extended = word(head, 24, *big);
    if (extended < 0 || extended > fileBytes)
        return u"its header gives an extended header of %1 bytes"_s.arg(extended);
    layout.dataOffset = kHeaderWords * 4 + qint64(extended);
    // 100 × 100 × 100 points in mode 2 with no extended header need 1024 + 4,000,000 = 4,001,024
    // bytes. A longer file passes, and the bytes after the data are not read.
    layout.dataBytes = points * bytes;
    if (layout.dataOffset + layout.dataBytes > fileBytes)
        return u"it is cut short: its header says %1 × %2 × %3 points of %4 bytes after %5 bytes "
               "of header, %6 bytes in all, and the file has %7"_s.arg(layout.points[0])
                   .arg(layout.points[1])
                   .arg(layout.points[2])
                   .arg(bytes)
                   .arg(number(layout.dataOffset))
                   .arg(number(layout.dataOffset + layout.dataBytes))
                   .arg(number(fileBytes));
    return layout;
}

std::variant<Volume, QString> readCcp4(const QByteArray& bytes)
{
    const auto laid = ccp4Layout(bytes.left(kHeaderWords * 4), bytes.size());
    if (const auto* error = std::get_if<QString>(&laid))
        return *error;
    const Ccp4Layout& layout = std::get<Ccp4Layout>(laid);
    // Holds a value here, as ccp4Layout refuses a header whose byte order is unknown.
    const bool big = *bigEndian(bytes);

    // gemmi keeps the header words as the file has them and swaps on reading.
    gemmi::Ccp4<float> map;
    map.ccp4_header.resize(std::size_t(layout.dataOffset / 4));
    std::memcpy(map.ccp4_header.data(), bytes.constData(), map.ccp4_header.size() * 4);
    map.same_byte_order = big == (QSysInfo::ByteOrder == QSysInfo::BigEndian);

    const std::size_t n = std::size_t(layout.dataBytes / valueBytes(layout.mode));
    std::vector<float> own = decode(bytes.constData() + layout.dataOffset, n, layout.mode, big);
    Volume volume;
    volume.format = u"ccp4"_s;
    // Taken now, over the file's own points, before symmetry copies them and before own is moved
    // away.
    volume.stats = statsOf(own.data(), own.size());
    volume.fileGrid = layout.points;

    // pos[a] is the place, in the file's order, of cell axis a. With MAPC, MAPR, MAPS = 3, 1, 2 it
    // is {1, 2, 0}, so the start along X is the file's second start word. The sampling is already
    // in X, Y, Z order and is not permuted.
    const auto pos = map.axis_positions();
    const std::array<int, 3> fileStart = map.header_3i32(5);
    const std::array<int, 3> sampling = map.header_3i32(8);
    for (int a = 0; a < 3; ++a) {
        volume.start[a] = fileStart[pos[a]];
        volume.count[a] = layout.points[pos[a]];
    }
    map.grid.nu = layout.points[0];
    map.grid.nv = layout.points[1];
    map.grid.nw = layout.points[2];
    map.grid.unit_cell.set(map.header_rfloat(11), map.header_rfloat(12), map.header_rfloat(13),
                           map.header_rfloat(14), map.header_rfloat(15), map.header_rfloat(16));
    const int group = map.header_i32(23);
    const gemmi::SpaceGroup* spaceGroup = gemmi::find_spacegroup_by_number(group);
    map.grid.spacegroup = spaceGroup;
    map.grid.axis_order = gemmi::AxisOrder::Unknown;
    map.grid.data = std::move(own);
    volume.spaceGroup = spaceGroup ? group : 0;

    // A crystal's map is filled out to its cell, where the other copies of
    // the asymmetric unit lie; an electron microscope's map (group 0 or 1 by
    // the MRC convention) is its box, put where its origin says.
    volume.periodic = spaceGroup && group > 1;
    if (volume.periodic) {
        // The filled cell can be far larger than the part in the file: a sampling of 600 × 600 ×
        // 600 is 216,000,000 points and is refused, however few the file holds.
        const long long cell = (long long)sampling[0] * sampling[1] * sampling[2];
        if (cell > kMaxVolumePoints)
            return u"its unit cell has %1 points, more than the %2 the viewer holds"_s
                .arg(number(cell))
                .arg(number(kMaxVolumePoints));
        try {
            // NAN goes to cell points that neither the file nor symmetry gives a value.
            map.setup(NAN, gemmi::MapSetup::Full);
        } catch (const std::exception&) {
            return u"its symmetry could not be applied to its points (the header's grid does "
                   "not fit its space group)"_s;
        }
    } else {
        map.setup(NAN, gemmi::MapSetup::ReorderOnly);
    }

    const auto& orth = map.grid.unit_cell.orth.mat;
    // The columns of orth are the cell's edges in Å, so an edge divided by its intervals is one
    // grid step: 100 Å over 200 intervals gives 0.5 Å.
    for (int a = 0; a < 3; ++a)
        for (int r = 0; r < 3; ++r)
            volume.axes[a][r] = orth[r][a] / sampling[a];
    volume.size = {map.grid.nu, map.grid.nv, map.grid.nw};
    if (volume.periodic) {
        volume.origin = {0, 0, 0};
    } else {
        // MRC's origin (words 50 to 52, in Å) places a map that starts at
        // index 0; otherwise the start indices do.
        const Vec3 shift{map.header_float(50), map.header_float(51), map.header_float(52)};
        // One sum tests all three words, since NaN or infinity in any of them makes it not finite.
        const bool shifted = std::isfinite(shift[0] + shift[1] + shift[2]) &&
                             (shift[0] != 0 || shift[1] != 0 || shift[2] != 0);
        for (int r = 0; r < 3; ++r) {
            volume.origin[r] = shifted ? shift[r] : 0;
            // A start of 10 with steps of 0.5 Å puts the first point 5 Å along that axis.
            if (!shifted)
                for (int a = 0; a < 3; ++a)
                    volume.origin[r] += volume.start[a] * volume.axes[a][r];
        }
        // The origin now places the first point, which is index 0 of values, so ownRange must
        // start from 0 too.
        volume.start = {0, 0, 0};
    }
    volume.values = std::move(map.grid.data);
    return volume;
}

} // namespace vask
