#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vask {

using Vec3 = std::array<double, 3>;

// What a map's values come to, over the points its file holds (not the
// copies a crystal's symmetry makes of them).
struct VolumeStats
{
    double mean = 0;
    double sigma = 0; // the root mean square deviation from the mean
    double min = 0;
    double max = 0;
};

// A density on a regular grid, read from a map file. Point (i, j, k) lies at
// origin + i·axes[0] + j·axes[1] + k·axes[2] (Å); values run i fastest.
// A crystal's map is periodic: values holds one whole unit cell, and any
// point of the lattice is found by wrapping its indices, so the map covers
// a molecule wherever it lies. Any other map is only its box.
struct Volume
{
    QString format; // "ccp4", "dx" or "cube"
    std::array<int, 3> size{};
    Vec3 origin{};
    std::array<Vec3, 3> axes{};
    std::vector<float> values;
    bool periodic = false;
    // The points the file itself held, in the indices above (for a crystal
    // the asymmetric unit or whatever part of the cell it gave).
    std::array<int, 3> start{};
    std::array<int, 3> count{};
    // The points along the file's own axes, in its order (a CCP4 map's
    // columns, rows and sections), as its header says them.
    std::array<int, 3> fileGrid{};
    int spaceGroup = 0; // 0 where the file names none
    VolumeStats stats;

    double at(long i, long j, long k) const;
};

// The mean, spread and range of values, NaN left out.
VolumeStats statsOf(const float* values, std::size_t n);

// A part of a volume cut out for the page: points (i, j, k) of `size` from
// the volume's index `from`, at origin + i·axes[0] + ... as in Volume.
struct VolumePart
{
    std::array<long, 3> from{};
    std::array<int, 3> size{};
    Vec3 origin{};
    std::vector<float> values;
};

// The box from `low` to `high` (Å) as grid indices of `volume`: the least
// index range whose points cover it (clipped to the box of a map that is
// not periodic; empty where they do not meet).
struct IndexRange
{
    std::array<long, 3> from{};
    std::array<long, 3> size{};
    long long points() const { return (long long)size[0] * size[1] * size[2]; }
};
IndexRange rangeOf(const Volume& volume, const Vec3& low, const Vec3& high);
// The file's own points.
IndexRange ownRange(const Volume& volume);

VolumePart cut(const Volume& volume, const IndexRange& range);

} // namespace vask
