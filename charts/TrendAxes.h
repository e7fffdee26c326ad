#pragma once

#include <QDateTime>

#include <utility>
#include <vector>

namespace kvel {

struct ValueRange {
  double min = 0.0;
  double max = 0.0;
  bool operator==(const ValueRange&) const = default;
};

// Limits of a chart's value axis before its first refresh with points.
inline constexpr ValueRange kInitialValueRange{339.0, 957.0};

// The value axis for the lowest and highest value drawn on a chart: from zero or below,
// with a tenth of the span as margin on both sides. A span of zero (all values equal and not
// above zero) is widened by one either way, so the axis never collapses.
ValueRange valueAxisRange(double lowest, double highest);

// The time axis of a window given by its two ends in either order, the earlier first. A window
// whose ends are equal is widened by a second either way.
std::pair<QDateTime, QDateTime> timeAxisRange(const QDateTime& a, const QDateTime& b);

// Where a value axis from min to max puts its labels: multiples of a round step (1, 2 or 5
// times a power of ten, at least 0.001 and at least one unit of the last decimal shown), so
// that at most maxCount labels fit.
std::vector<double> valueAxisTicks(double min, double max, int maxCount, int decimals);

}  // namespace kvel
