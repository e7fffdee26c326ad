/*
 * Cuts a series sorted by x down to at most four real points per pixel column: the first, lowest,
 * highest and last. Column holds only indexes into the input. When x moves into a new column, the
 * open column appends its distinct indexes in index order.
 */
#include "archive/TrendColumns.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvel {

namespace {

// The indexes of the points one column keeps.
class Column {
 public:
  void start(qsizetype at, int number) {
    m_number = number;
    // All four indexes start at the same point, so a column with one point emits it once.
    m_first = m_lowest = m_highest = m_last = at;
  }
  void add(const QList<QPointF>& points, qsizetype at) {
    // The comparisons are strict, so on equal y the earliest point stays the extreme.
    if (points[at].y() < points[m_lowest].y()) m_lowest = at;
    if (points[at].y() > points[m_highest].y()) m_highest = at;
    m_last = at;
  }
  void appendTo(const QList<QPointF>& points, QList<QPointF>& kept) const {
    std::array<qsizetype, 4> order{m_first, m_lowest, m_highest, m_last};
    // Sorting the indexes restores time order, and the duplicate check skips a point that is, for
    // example, both first and lowest.
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i)
      if (i == 0 || order[i] != order[i - 1]) kept.append(points[order[i]]);
  }
  int number() const { return m_number; }

 private:
  int m_number = -1;
  qsizetype m_first = 0;
  qsizetype m_lowest = 0;
  qsizetype m_highest = 0;
  qsizetype m_last = 0;
};

}  // namespace

QList<QPointF> pointsPerColumn(const QList<QPointF>& points, double from, double to, int columns) {
  QList<QPointF> kept;
  // The negated test also rejects a NaN bound.
  if (!(to > from) || columns < 1) return kept;
  const double perColumn = (to - from) / columns;
  Column column;
  bool open = false;
  for (qsizetype i = 0; i < points.size(); ++i) {
    const double x = points[i].x();
    if (x <= from || x >= to) continue;
    // Example: from 0 to 100 with 4 columns gives 25 per column, and x = 60 falls in column
    // floor(2.4) = 2. The min guards the top column against rounding.
    const int number = std::min(columns - 1, static_cast<int>(std::floor((x - from) / perColumn)));
    if (open && number == column.number()) {
      column.add(points, i);
      continue;
    }
    if (open) column.appendTo(points, kept);
    column.start(i, number);
    open = true;
  }
  if (open) column.appendTo(points, kept);
  return kept;
}

}  // namespace kvel
