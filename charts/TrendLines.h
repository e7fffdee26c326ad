#pragma once

#include <QLineF>
#include <QList>
#include <QPen>
#include <QPolygonF>

class QPainter;

namespace kvel {

// The pieces of a polyline a pen of `pen`'s style draws, as straight lines a solid pen of the
// same width draws: every segment for a solid pen; for a dashed one, the dashes, whose pattern
// runs on across the corners as the pen's own dashing does.
QList<QLineF> trendLinePieces(const QPolygonF& points, const QPen& pen);

// Draws the polyline with the pen. The raster engine strokes a dashed line as one path, which
// for a series that turns thousands of times within a few pixels takes seconds; drawn as solid
// pieces it takes milliseconds.
void drawTrendLine(QPainter& painter, const QPolygonF& points, const QPen& pen);

}  // namespace kvel
