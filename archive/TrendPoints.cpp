/*
 * Turns fetched rows into chart points: x is epoch milliseconds from a WallToEpoch converter and y
 * is displayedValue. Rows without a value are skipped, and the result is ordered by x.
 */
#include "archive/TrendPoints.h"

#include "archive/TrendValue.h"
#include "archive/WallTime.h"

#include <algorithm>

namespace kvel {

QList<QPointF> trendPoints(const std::vector<TrendRow>& rows) {
  WallToEpoch toEpoch;
  return trendPoints(rows, toEpoch);
}

QList<QPointF> trendPoints(const std::vector<TrendRow>& rows, WallToEpoch& toEpoch) {
  // Written in place and cut to size: millions of rows for a week's chart.
  QList<QPointF> points(static_cast<qsizetype>(rows.size()));
  QPointF* at = points.data();
  for (const TrendRow& row : rows) {
    const std::optional<float> y = displayedValue(row.value);
    if (y) *at++ = QPointF(static_cast<double>(toEpoch(row.wallMsecs)), *y);
  }
  points.resize(at - points.data());
  const auto byX = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
  // Sorting is done only when the rows arrive out of order; the stable sort keeps rows with equal
  // x in row order.
  if (!std::is_sorted(points.cbegin(), points.cend(), byX)) std::stable_sort(points.begin(), points.end(), byX);
  return points;
}

}  // namespace kvel
