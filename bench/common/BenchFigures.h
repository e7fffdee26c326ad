#pragma once

#include <QString>

#include <vector>

namespace kvel::bench {

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them; "?" unread.
QString loadAverage();

// The value at `share` of the sorted values (the index share × count, the largest at 1.0); 0 for none.
double percentile(std::vector<double> values, double share);

}  // namespace kvel::bench
