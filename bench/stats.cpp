/*
 * Sorts a set of timings once and reads the median, p95 and extremes from it by position; toJson
 * then writes the figures, an empty set giving NaN for each of them and a count of 0.
 */
#include "stats.h"

#include <algorithm>

namespace vaskbench {

Stats stats(std::vector<double> v)
{
    Stats s;
    s.count = int(v.size());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    // With 10 values p95 gives rank ceil(9.5) = 10, index 9, the largest.
    const auto at = [&](double q) {
        // Nearest rank, so p95 is a value that was really seen.
        const size_t rank = size_t(std::ceil(q * double(v.size())));
        return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
    };
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p95 = at(0.95);
    s.max = v.back();
    s.min = v.front();
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    return s;
}

QJsonObject toJson(const Stats& s)
{
    return {{u"median"_qs, s.median}, {u"p95"_qs, s.p95},   {u"max"_qs, s.max},
            {u"min"_qs, s.min},       {u"mean"_qs, s.mean}, {u"count"_qs, s.count}};
}

} // namespace vaskbench
