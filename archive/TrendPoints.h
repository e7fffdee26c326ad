#pragma once

#include "archive/TrendQuery.h"

#include <QList>
#include <QPointF>

#include <vector>

namespace kvel {

// The points a series draws for fetched rows: x in milliseconds since the epoch (what a
// date-time axis reads), y the displayed value, in ascending x. Rows without a drawable
// value are left out.
QList<QPointF> trendPoints(const std::vector<TrendRow>& rows);
// The same with the look-ups of an earlier run of rows, for a reader of several items.
QList<QPointF> trendPoints(const std::vector<TrendRow>& rows, WallToEpoch& toEpoch);

}  // namespace kvel
