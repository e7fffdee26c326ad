#include "charts/TrendLines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kvel {

namespace {

// Walks the dash pattern along the polyline: the length left of the current dash or gap.
class DashWalk {
 public:
  DashWalk(const QList<qreal>& pattern, qreal scale) {
    for (const qreal length : pattern) m_lengths.append(length * scale);
    m_left = m_lengths.isEmpty() ? 0.0 : m_lengths.front();
  }
  bool usable() const {
    return !m_lengths.isEmpty() && std::all_of(m_lengths.cbegin(), m_lengths.cend(), [](qreal l) { return l >= 0; }) &&
           std::any_of(m_lengths.cbegin(), m_lengths.cend(), [](qreal l) { return l > 0; });
  }
  // Dashes are the even entries of the pattern.
  bool onDash() const { return m_index % 2 == 0; }
  qreal left() const { return m_left; }
  void advance(qreal length) {
    m_left -= length;
    while (m_left <= 0) {
      m_index = (m_index + 1) % m_lengths.size();
      m_left += m_lengths[m_index];
    }
  }

 private:
  QList<qreal> m_lengths;
  qsizetype m_index = 0;
  qreal m_left = 0.0;
};

}  // namespace

QList<QLineF> trendLinePieces(const QPolygonF& points, const QPen& pen) {
  QList<QLineF> pieces;
  if (points.size() < 2) return pieces;
  pieces.reserve(points.size() - 1);
  const bool solid = pen.style() == Qt::SolidLine;
  DashWalk dash(solid ? QList<qreal>() : pen.dashPattern(), std::max<qreal>(1.0, pen.widthF()));
  if (solid || !dash.usable()) {
    for (qsizetype i = 1; i < points.size(); ++i) pieces.append(QLineF(points[i - 1], points[i]));
    return pieces;
  }
  for (qsizetype i = 1; i < points.size(); ++i) {
    const QPointF from = points[i - 1];
    const QPointF delta = points[i] - from;
    // Pixel distances never come near overflow, so the plain root serves where hypot would
    // guard against it at several times the cost.
    const qreal length = std::sqrt(QPointF::dotProduct(delta, delta));
    if (!(length > 0)) continue;
    const QPointF unit = delta / length;
    qreal at = 0.0;
    while (at < length) {
      const qreal step = std::min(dash.left(), length - at);
      if (dash.onDash()) pieces.append(QLineF(from + unit * at, from + unit * (at + step)));
      at += step;
      dash.advance(step);
    }
  }
  return pieces;
}

void drawTrendLine(QPainter& painter, const QPolygonF& points, const QPen& pen) {
  const QList<QLineF> pieces = trendLinePieces(points, pen);
  QPen solid = pen;
  solid.setStyle(Qt::SolidLine);
  painter.setPen(solid);
  painter.drawLines(pieces.constData(), static_cast<int>(pieces.size()));
}

}  // namespace kvel
