#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

namespace kvel {

// The points of one slot's rows and the window they were read for. A live refresh whose window
// still overlaps the held one reads only the rows written since the held end and drops the
// points that left the window: what the chart shows is what reading the whole window again
// would show, at a fraction of the cost.
class TrendSlotCache {
 public:
  // The held points can be brought up to the window (start, end) of the same rows of the same
  // archive by reading the rows from heldEnd() on.
  bool canExtend(const QString& archiveId, const QString& source, const QDateTime& start, const QDateTime& end) const;
  const QDateTime& heldEnd() const { return m_end; }
  // The held points are those of the same rows of the same archive over a window around (start, end).
  bool covers(const QString& archiveId, const QString& source, const QDateTime& start, const QDateTime& end) const;
  const QList<QPointF>& points() const { return m_points; }

  // The points after the window moved on to (start, end) and the rows read since were added;
  // those lie after every held point.
  const QList<QPointF>& extend(const QDateTime& start, const QDateTime& end, const QList<QPointF>& newPoints);
  // Keeps the points of a whole window read afresh.
  const QList<QPointF>& hold(const QString& archiveId, const QString& source, const QDateTime& start,
                             const QDateTime& end, QList<QPointF> points);
  void clear();

 private:
  bool m_valid = false;
  QString m_archiveId;
  QString m_source;
  QDateTime m_start;
  QDateTime m_end;
  QList<QPointF> m_points;
};

}  // namespace kvel
