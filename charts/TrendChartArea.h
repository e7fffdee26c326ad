#pragma once

#include "archive/TrendSlots.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>

class QChart;
class QDateTimeAxis;
class QLineSeries;

namespace kvel {

class TrendChartView;
class TrendLegend;
class TrendValueAxis;

// Below this a chart's plot, labels and title no longer read; the area never gives a chart
// less, which leaves its plot at least kTrendPlotMinimumHeight.
inline constexpr int kTrendChartMinimumHeight = 140;
inline constexpr int kTrendPlotMinimumHeight = 60;
inline constexpr int kTrendAreaMinimumWidth = 240;

// The chart area: the level, pressure and temperature charts stacked top to bottom, and the
// 30 series slots that are handed to them. It shows what it is given and keeps no archive data
// of its own.
class TrendChartArea final : public QWidget {
  Q_OBJECT
 public:
  explicit TrendChartArea(QWidget* parent = nullptr);
  ~TrendChartArea() override;

  // Takes every series off its chart, then gives the planned slots to their charts with their
  // titles; the slots past the plan stay unused.
  void assignSlots(const SlotPlan& plan);
  // Chart of a slot in use, or -1 when the slot is unused.
  int slotChart(int slot) const { return m_slotCharts[static_cast<std::size_t>(slot)]; }
  const QString& slotArchiveId(int slot) const { return m_slotIds[static_cast<std::size_t>(slot)]; }

  void setTimeRange(const QDateTime& start, const QDateTime& end);
  void replacePoints(int slot, const QList<QPointF>& points);
  // Fits the value axis of a chart to the points of its series; a chart without points keeps
  // its limits.
  void rescale(int chart);
  void setZoomAndPan(bool allowed);

  QChart* chart(int chart) const;
  TrendChartView* chartView(int chart) const { return m_views[static_cast<std::size_t>(chart)]; }
  QLineSeries* series(int slot) const { return m_series[static_cast<std::size_t>(slot)]; }
  QDateTimeAxis* timeAxis(int chart) const { return m_timeAxes[static_cast<std::size_t>(chart)]; }
  TrendValueAxis* valueAxis(int chart) const { return m_valueAxes[static_cast<std::size_t>(chart)]; }
  const TrendLegend* legend(int chart) const { return m_legends[static_cast<std::size_t>(chart)]; }

 protected:
  // Each chart takes a third of the height, its legend to its right within a third of the
  // width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildChart(int index);
  void detach(int slot);
  void showLegends();
  void layOutCharts();
  void scheduleAlignment();
  void alignPlotAreas();

  std::array<TrendChartView*, kTrendChartCount> m_views{};
  std::array<QDateTimeAxis*, kTrendChartCount> m_timeAxes{};
  std::array<TrendValueAxis*, kTrendChartCount> m_valueAxes{};
  std::array<TrendLegend*, kTrendChartCount> m_legends{};
  bool m_alignmentPending = false;
  std::array<QLineSeries*, kTrendSlotCount> m_series{};
  std::array<int, kTrendSlotCount> m_slotCharts{};
  std::array<Qt::PenStyle, kTrendSlotCount> m_slotStyles{};
  std::array<QString, kTrendSlotCount> m_slotIds{};
};

}  // namespace kvel
