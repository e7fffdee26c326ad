#pragma once

#include <QChartView>
#include <QPoint>

namespace kvel {

// A chart view whose mouse zoom and pan can be switched on and off: with them on, dragging
// with the left button zooms into the dragged rectangle, the wheel zooms the time axis about
// the pointer, dragging with the right button moves the view, and a right click without
// dragging shows the whole range again; a tool tip tells the operator so. The view draws its
// line series itself, over the plot area where the chart would (the series are kept hidden
// from the chart): see drawTrendLine for why.
class TrendChartView final : public QChartView {
  Q_OBJECT
 public:
  explicit TrendChartView(QChart* chart, QWidget* parent = nullptr);

  void setZoomAndPan(bool allowed);
  bool zoomAndPan() const { return m_zoomAndPan; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  bool m_zoomAndPan = false;
  bool m_panning = false;
  bool m_panned = false;
  QPoint m_lastPan;
};

}  // namespace kvel
