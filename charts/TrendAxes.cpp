/*
 * Computes trend chart axes. It builds value and time ranges that never collapse to zero width,
 * and tick positions at 1, 2 or 5 times a power of ten.
 */
#include "charts/TrendAxes.h"

#include <algorithm>
#include <cmath>

namespace kvel {

ValueRange valueAxisRange(double lowest, double highest) {
  // Positive data keeps zero on the axis: 5..10 becomes 0..10, margin 1, range -1..11.
  if (lowest > 0.0) lowest = 0.0;
  if (highest == lowest) return {lowest - 1.0, highest + 1.0};
  const double margin = std::fabs(highest - lowest) * 0.1;
  return {lowest - margin, highest + margin};
}

std::pair<QDateTime, QDateTime> timeAxisRange(const QDateTime& a, const QDateTime& b) {
  std::pair<QDateTime, QDateTime> range = a <= b ? std::pair(a, b) : std::pair(b, a);
  // Equal times widen to two seconds around the point.
  if (range.first == range.second) {
    range.first = range.first.addSecs(-1);
    range.second = range.second.addSecs(1);
  }
  return range;
}

std::vector<double> valueAxisTicks(double min, double max, int maxCount, int decimals) {
  std::vector<double> ticks;
  if (!std::isfinite(min) || !std::isfinite(max) || max <= min) return ticks;
  // Step never finer than 0.001: decimals 2 gives 0.01, decimals 5 still 0.001.
  const double smallest = std::max(0.001, std::pow(10.0, -decimals));
  const double raw = (max - min) / std::max(maxCount, 1);
  double step = smallest;
  if (raw > smallest) {
    // Example 0..7, maxCount 5: raw 1.4, magnitude 1, factor 2, ticks 0 2 4 6.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    step = 10.0 * magnitude;
    for (const double factor : {1.0, 2.0, 5.0}) {
      if (factor * magnitude >= raw) {
        step = factor * magnitude;
        break;
      }
    }
  }
  const double first = std::ceil(min / step);
  const double last = std::floor(max / step);
  // Over a thousand ticks yields none.
  if (last - first > 1000.0) return ticks;
  for (double k = first; k <= last; k += 1.0) ticks.push_back(k * step);
  return ticks;
}

}  // namespace kvel
