#pragma once

#include <QList>
#include <QPointF>

namespace kvel {

// The points of one series cut down to what a plot of `columns` pixel columns from `from` to
// `to` (x in the points' unit) can show: in each column the first, lowest, highest and last
// point, in time order and each only once. Each is a real point, so the line drawn through
// them covers the same pixels as the line through all of them and the value range is the
// same. Points not strictly inside the range are left out; the points must be in ascending x.
QList<QPointF> pointsPerColumn(const QList<QPointF>& points, double from, double to, int columns);

}  // namespace kvel
