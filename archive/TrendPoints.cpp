#include "archive/TrendPoints.h"

#include "archive/TrendValue.h"

#include <algorithm>

namespace kvel {

namespace {

constexpr std::int64_t kMsecsPerHour = 3600000;

// Wall-clock time to epoch time. The offset from UTC changes only on whole hours, so it is
// looked up once per hour of wall-clock time instead of once per row.
class WallToEpoch {
 public:
  double operator()(std::int64_t wallMsecs) {
    const std::int64_t hour = wallMsecs >= 0 ? wallMsecs / kMsecsPerHour : (wallMsecs - kMsecsPerHour + 1) / kMsecsPerHour;
    if (!m_valid || hour != m_hour) {
      const std::int64_t hourStart = hour * kMsecsPerHour;
      m_offset = localTimeOfWallMsecs(hourStart).toMSecsSinceEpoch() - hourStart;
      m_hour = hour;
      m_valid = true;
    }
    return static_cast<double>(wallMsecs + m_offset);
  }

 private:
  bool m_valid = false;
  std::int64_t m_hour = 0;
  std::int64_t m_offset = 0;
};

}  // namespace

QList<QPointF> trendPoints(const std::vector<TrendRow>& rows) {
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(rows.size()));
  WallToEpoch toEpoch;
  for (const TrendRow& row : rows) {
    const std::optional<float> y = displayedValue(row.value);
    if (y) points.append(QPointF(toEpoch(row.wallMsecs), *y));
  }
  const auto byX = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
  if (!std::is_sorted(points.cbegin(), points.cend(), byX)) std::stable_sort(points.begin(), points.end(), byX);
  return points;
}

}  // namespace kvel
