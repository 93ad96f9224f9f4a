/*
 * Looks up, measures and cuts a density grid. rangeOf turns a box in Å into a range of grid
 * indices, ownRange gives the range of the file's points, and cut copies either into a part of its
 * own. Indices stay unwrapped in a range, so that a part of a periodic map keeps its place in
 * space; they are wrapped only where a value is looked up.
 */
#include "volume.h"

#include <algorithm>
#include <cmath>

namespace vask {

namespace {

// C++'s % keeps the sign of i, so a negative remainder is moved up by n: -1 with n = 10 gives 9. n
// must be above 0.
long wrap(long i, int n)
{
    const long r = i % n;
    return r < 0 ? r + n : r;
}

// The inverse of the 3 × 3 matrix whose columns are the axes.
std::array<Vec3, 3> inverseOfAxes(const std::array<Vec3, 3>& a)
{
    // m[r][c] = a[c][r]
    const double m00 = a[0][0], m01 = a[1][0], m02 = a[2][0];
    const double m10 = a[0][1], m11 = a[1][1], m12 = a[2][1];
    const double m20 = a[0][2], m21 = a[1][2], m22 = a[2][2];
    const double det = m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) +
                       m02 * (m10 * m21 - m11 * m20);
    // Axes that span no volume give a matrix of zeros instead of a division by 0.
    const double d = det == 0 ? 0 : 1 / det;
    return {
        {{(m11 * m22 - m12 * m21) * d, (m02 * m21 - m01 * m22) * d, (m01 * m12 - m02 * m11) * d},
         {(m12 * m20 - m10 * m22) * d, (m00 * m22 - m02 * m20) * d, (m02 * m10 - m00 * m12) * d},
         {(m10 * m21 - m11 * m20) * d, (m01 * m20 - m00 * m21) * d, (m00 * m11 - m01 * m10) * d}}};
}

} // namespace

double Volume::at(long i, long j, long k) const
{
    if (periodic) {
        i = wrap(i, size[0]);
        j = wrap(j, size[1]);
        k = wrap(k, size[2]);
    } else if (i < 0 || j < 0 || k < 0 || i >= size[0] || j >= size[1] || k >= size[2]) {
        return std::nan("");
    }
    // In a 4 × 3 × 2 grid, point (1, 2, 1) is value 1 + 4 × (2 + 3 × 1) = 21.
    return values[std::size_t(i) +
                  std::size_t(size[0]) * (std::size_t(j) + std::size_t(size[1]) * k)];
}

VolumeStats statsOf(const float* values, std::size_t n)
{
    VolumeStats s;
    double sum = 0, squares = 0;
    std::size_t counted = 0;
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::isnan(v))
            continue;
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++counted;
    }
    // With nothing but NaN, or no values at all, the zeros of VolumeStats stay: lo and hi are
    // still infinite, and the mean would divide by 0.
    if (counted == 0)
        return s;
    s.mean = sum / double(counted);
    // Deviations summed apart from the mean, which keeps the spread of a map
    // far from zero exact.
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isnan(v))
            squares += (v - s.mean) * (v - s.mean);
    }
    // Divided by the number counted, not one less: 1 and 3 give a mean of 2 and a sigma of 1.
    s.sigma = std::sqrt(squares / double(counted));
    s.min = lo;
    s.max = hi;
    return s;
}

IndexRange ownRange(const Volume& volume)
{
    IndexRange r;
    for (int a = 0; a < 3; ++a) {
        r.from[a] = volume.start[a];
        r.size[a] = volume.count[a];
    }
    return r;
}

IndexRange rangeOf(const Volume& volume, const Vec3& low, const Vec3& high)
{
    // Row a of inv turns an offset from the origin into an index along axis a.
    const auto inv = inverseOfAxes(volume.axes);
    std::array<double, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose low or high on each axis. All 8 corners are needed
        // because the grid's axes may be skewed to the box, and the extremes of a linear map over
        // a box lie at its corners.
        const Vec3 p{(corner & 1 ? high : low)[0] - volume.origin[0],
                     (corner & 2 ? high : low)[1] - volume.origin[1],
                     (corner & 4 ? high : low)[2] - volume.origin[2]};
        for (int a = 0; a < 3; ++a) {
            const double g = inv[a][0] * p[0] + inv[a][1] * p[1] + inv[a][2] * p[2];
            lo[a] = std::min(lo[a], g);
            hi[a] = std::max(hi[a], g);
        }
    }
    IndexRange r;
    for (int a = 0; a < 3; ++a) {
        // Far outside any sane box, the indices would not fit.
        long first = long(std::floor(std::clamp(lo[a], -1e9, 1e9)));
        // Rounding outwards covers the box: indices 2.3 to 5.1 give 2 to 6, which is 5 points.
        long last = long(std::ceil(std::clamp(hi[a], -1e9, 1e9)));
        if (!volume.periodic) {
            first = std::max(first, 0L);
            last = std::min(last, long(volume.size[a]) - 1);
        }
        r.from[a] = first;
        r.size[a] = std::max(0L, last - first + 1);
    }
    if (r.points() == 0)
        r.size = {0, 0, 0};
    return r;
}

VolumePart cut(const Volume& volume, const IndexRange& range)
{
    VolumePart part;
    part.from = range.from;
    for (int a = 0; a < 3; ++a)
        part.size[a] = int(range.size[a]);
    // The unwrapped from is used, so the part lies where it was asked for, not in the cell that
    // stores its values.
    for (int a = 0; a < 3; ++a)
        part.origin[a] = volume.origin[a] + range.from[0] * volume.axes[0][a] +
                         range.from[1] * volume.axes[1][a] + range.from[2] * volume.axes[2][a];
    part.values.resize(std::size_t(range.points()));
    std::size_t n = 0;
    const long nx = volume.size[0];
    for (long k = 0; k < range.size[2]; ++k)
        for (long j = 0; j < range.size[1]; ++j) {
            const long gj = range.from[1] + j, gk = range.from[2] + k;
            const long wj = volume.periodic ? wrap(gj, volume.size[1]) : gj;
            const long wk = volume.periodic ? wrap(gk, volume.size[2]) : gk;
            const long first =
                volume.periodic ? wrap(range.from[0], volume.size[0]) : range.from[0];
            // A row that crosses the cell's edge cannot be copied whole. With nx = 100, a start of
            // -5 and 20 points, first is 95 and 95 + 20 is over 100, so at fetches the points one
            // by one, wrapping each index, or giving NaN outside a box.
            const bool inside = wj >= 0 && wk >= 0 && wj < volume.size[1] && wk < volume.size[2] &&
                                first >= 0 && first + range.size[0] <= nx;
            if (inside) {
                // A row within the grid is copied whole.
                const float* row =
                    volume.values.data() + std::size_t(first) +
                    std::size_t(nx) * (std::size_t(wj) + std::size_t(volume.size[1]) * wk);
                std::copy(row, row + range.size[0], part.values.begin() + std::ptrdiff_t(n));
                n += std::size_t(range.size[0]);
                continue;
            }
            for (long i = 0; i < range.size[0]; ++i)
                part.values[n++] = float(volume.at(range.from[0] + i, gj, gk));
        }
    return part;
}

} // namespace vask
