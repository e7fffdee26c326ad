/*
 * Draws a chart's line series over its plot area itself and turns mouse input into zoom and pan
 * when that is allowed. plotPoints maps a series through the time and value axes it is attached
 * to, and drawForeground hands the result to drawTrendLine once the painter is clipped and shifted
 * to the plot area. The wheel and the left-button rubber band zoom through the chart, right-button
 * drags scroll it, and a right press and release with no movement between them resets the zoom.
 * setZoomAndPan switches all of this together with the tool tip.
 */
#include "charts/TrendChartView.h"

#include "charts/TrendLines.h"

#include <QAbstractAxis>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kvel {

namespace {

// One notch of the wheel shows this share of the time axis, or its inverse.
constexpr qreal kWheelZoomIn = 0.8;
constexpr int kDegreesPerNotch = 120;

const QString kZoomHint = QStringLiteral(
    "Увеличить: колесо мыши или выделить область левой кнопкой\n"
    "Сдвинуть: тянуть правой кнопкой\n"
    "Показать весь интервал: щелчок правой кнопкой");

// The series' points in the plot area's coordinates, placed as the chart places them.
QPolygonF plotPoints(QLineSeries& series, const QSizeF& plot) {
  const QDateTimeAxis* time = nullptr;
  const QValueAxis* value = nullptr;
  for (QAbstractAxis* axis : series.attachedAxes()) {
    if (auto* t = qobject_cast<const QDateTimeAxis*>(axis)) time = t;
    if (auto* v = qobject_cast<const QValueAxis*>(axis)) value = v;
  }
  QPolygonF mapped;
  if (!time || !value) return mapped;
  const auto minX = static_cast<qreal>(time->min().toMSecsSinceEpoch());
  const auto maxX = static_cast<qreal>(time->max().toMSecsSinceEpoch());
  // A missing axis or one with no span yields no points, which also keeps the divisions below from
  // dividing by zero.
  if (!(maxX > minX) || !(value->max() > value->min())) return mapped;
  const qreal deltaX = plot.width() / (maxX - minX);
  const qreal deltaY = plot.height() / (value->max() - value->min());
  const QList<QPointF> points = series.points();
  mapped.reserve(points.size());
  for (const QPointF& p : points)
    mapped.append(QPointF((p.x() - minX) * deltaX, (p.y() - value->min()) * -deltaY + plot.height()));
  return mapped;
}

}  // namespace

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setRenderHint(QPainter::Antialiasing, false);
  // Zoom starts off, as m_zoomAndPan does, so there is no rubber band until setZoomAndPan(true).
  setRubberBand(QChartView::NoRubberBand);
}

void TrendChartView::setZoomAndPan(bool allowed) {
  m_zoomAndPan = allowed;
  // Drops any drag in progress, so its release goes to the base class and resets no zoom.
  m_panning = false;
  setRubberBand(allowed ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
  setToolTip(allowed ? kZoomHint : QString());
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
  const QRectF plot = chart()->plotArea();
  const int delta = event->angleDelta().y();
  if (!m_zoomAndPan || delta == 0 || plot.width() <= 0) {
    event->ignore();
    return;
  }
  // One notch forward gives 0.8, showing four fifths of the width; one notch back gives 1.25, a
  // rectangle wider than the plot, which zooms out.
  const qreal share = std::pow(kWheelZoomIn, static_cast<qreal>(delta) / kDegreesPerNotch);
  const qreal anchor =
      std::clamp(chart()->mapFromScene(mapToScene(event->position().toPoint())).x(), plot.left(), plot.right());
  // The pointer keeps its place: with the plot from 0 to 500 and the pointer at 250, a share of
  // 0.8 gives the rectangle 50 to 450, with 250 still in its middle. Only the width changes, so
  // the value axis stays.
  const qreal left = anchor - (anchor - plot.left()) * share;
  chart()->zoomIn(QRectF(left, plot.top(), plot.width() * share, plot.height()));
  event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
  if (m_zoomAndPan && event->button() == Qt::RightButton) {
    m_panning = true;
    m_panned = false;
    m_lastPan = event->position().toPoint();
    event->accept();
    return;
  }
  QChartView::mousePressEvent(event);
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event) {
  if (m_panning) {
    const QPoint at = event->position().toPoint();
    const QPoint delta = at - m_lastPan;
    m_lastPan = at;
    if (!delta.isNull()) {
      // The negated x makes the content follow the pointer sideways.
      chart()->scroll(-delta.x(), delta.y());
      m_panned = true;
    }
    event->accept();
    return;
  }
  QChartView::mouseMoveEvent(event);
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_panning && event->button() == Qt::RightButton) {
    m_panning = false;
    if (!m_panned) chart()->zoomReset();
    event->accept();
    return;
  }
  QChartView::mouseReleaseEvent(event);
}

void TrendChartView::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  const QRectF plot = chart()->plotArea();
  if (plot.isEmpty()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  // The clip is in scene coordinates; the translation then makes the plot's top-left the origin,
  // where plotPoints puts its points.
  painter->setClipRect(chart()->mapRectToScene(plot), Qt::IntersectClip);
  painter->translate(chart()->mapToScene(plot.topLeft()));
  for (QAbstractSeries* series : chart()->series())
    if (auto* line = qobject_cast<QLineSeries*>(series))
      drawTrendLine(*painter, plotPoints(*line, plot.size()), line->pen());
  painter->restore();
}

}  // namespace kvel
