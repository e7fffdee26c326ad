/*
 * A chart view that, once zoom and pan are allowed, zooms with the left-button rubber band and
 * pans while the right button is dragged; a right click without movement resets the zoom.
 * Right-button presses, moves while panning and the release that ends a pan are handled here;
 * every other event goes on to QChartView.
 */
#include "archive/TrendChartView.h"

#include <QMouseEvent>

namespace kvel {

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setRenderHint(QPainter::Antialiasing, false);
  setRubberBand(QChartView::NoRubberBand);
}

void TrendChartView::setZoomAndPan(bool allowed) {
  m_zoomAndPan = allowed;
  // Changing the setting ends any pan under way.
  m_panning = false;
  setRubberBand(allowed ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
  if (m_zoomAndPan && event->button() == Qt::RightButton) {
    m_panning = true;
    // m_panned tells a drag from a click when the button is released.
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
      // The chart is scrolled by the pointer's movement since the last event, so it follows the
      // pointer.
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
    // A right press and release with no movement between resets the zoom.
    if (!m_panned) chart()->zoomReset();
    event->accept();
    return;
  }
  QChartView::mouseReleaseEvent(event);
}

}  // namespace kvel
