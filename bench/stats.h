// Order statistics of a set of timings, as the report shows them.
#pragma once

#include <QJsonObject>

#include <cmath>
#include <vector>

namespace vaskbench {

struct Stats
{
    double median = NAN, p95 = NAN, max = NAN, min = NAN, mean = NAN;
    int count = 0;
};

Stats stats(std::vector<double> v);
QJsonObject toJson(const Stats& s);

} // namespace vaskbench
