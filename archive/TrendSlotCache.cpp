/*
 * Holds one slot's points together with the window, archive id and source they were read for.
 * canExtend and covers check whether the held points can be reused. extend trims points and
 * appends new ones, hold replaces them, and clear invalidates them.
 */
#include "archive/TrendSlotCache.h"

#include <algorithm>

namespace kvel {

bool TrendSlotCache::canExtend(const QString& archiveId, const QString& source, const QDateTime& start,
                               const QDateTime& end) const {
  // Example: held (10:00, 10:30) and a new window (10:01, 10:31) pass. A new start at or after
  // 10:30 would leave a gap, so it fails.
  return m_valid && archiveId == m_archiveId && source == m_source && m_start <= start && start < m_end && m_end <= end;
}

bool TrendSlotCache::covers(const QString& archiveId, const QString& source, const QDateTime& start,
                            const QDateTime& end) const {
  // The requested window must lie entirely within the held one.
  return m_valid && archiveId == m_archiveId && source == m_source && m_start <= start && end <= m_end;
}

const QList<QPointF>& TrendSlotCache::extend(const QDateTime& start, const QDateTime& end,
                                             const QList<QPointF>& newPoints) {
  // The window's start is exclusive, as in the query.
  const double first = static_cast<double>(start.toMSecsSinceEpoch());
  // This finds the first point strictly after start; points at start are dropped too, because the
  // start is exclusive. It relies on the held points being in ascending x.
  const auto kept =
      std::upper_bound(m_points.cbegin(), m_points.cend(), first, [](double x, const QPointF& p) { return x < p.x(); });
  m_points.remove(0, kept - m_points.cbegin());
  m_points.append(newPoints);
  m_start = start;
  m_end = end;
  return m_points;
}

const QList<QPointF>& TrendSlotCache::hold(const QString& archiveId, const QString& source, const QDateTime& start,
                                           const QDateTime& end, QList<QPointF> points) {
  // An empty or reversed window is stored but never reused.
  m_valid = start < end;
  m_archiveId = archiveId;
  m_source = source;
  m_start = start;
  m_end = end;
  m_points = std::move(points);
  return m_points;
}

void TrendSlotCache::clear() {
  // The id, source and times are kept, but m_valid stops both checks from matching.
  m_valid = false;
  m_points.clear();
}

}  // namespace kvel
