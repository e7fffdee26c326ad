#include "charts/TrendChartView.h"

#include <QMouseEvent>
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

}  // namespace

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setRenderHint(QPainter::Antialiasing, false);
  setRubberBand(QChartView::NoRubberBand);
}

void TrendChartView::setZoomAndPan(bool allowed) {
  m_zoomAndPan = allowed;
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
  const qreal share = std::pow(kWheelZoomIn, static_cast<qreal>(delta) / kDegreesPerNotch);
  const qreal anchor =
      std::clamp(chart()->mapFromScene(mapToScene(event->position().toPoint())).x(), plot.left(), plot.right());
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

}  // namespace kvel
