#include "archive/TrendPoints.h"

#include "archive/TrendValue.h"
#include "archive/WallTime.h"

#include <algorithm>

namespace kvel {

QList<QPointF> trendPoints(const std::vector<TrendRow>& rows) {
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(rows.size()));
  WallToEpoch toEpoch;
  for (const TrendRow& row : rows) {
    const std::optional<float> y = displayedValue(row.value);
    if (y) points.append(QPointF(static_cast<double>(toEpoch(row.wallMsecs)), *y));
  }
  const auto byX = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
  if (!std::is_sorted(points.cbegin(), points.cend(), byX)) std::stable_sort(points.begin(), points.end(), byX);
  return points;
}

}  // namespace kvel
