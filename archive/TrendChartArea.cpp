/*
 * Shows kTrendChartCount charts stacked in equal rows, each with a date-time axis and a
 * TrendValueAxis, and a fixed pool of line series, one per slot, each coloured by its slot through
 * trendSeriesColor. assignSlots detaches every series and attaches each planned slot to its chart
 * and axes; callers then fill a slot with replacePoints and fit one chart's value axis to its
 * series with rescale. m_slotCharts maps each slot to its chart, or to -1 while it is in none, and
 * m_slotIds keeps the archive ID shown there.
 */
#include "archive/TrendChartArea.h"

#include "archive/TrendAxes.h"
#include "archive/TrendChartView.h"
#include "archive/TrendLook.h"
#include "archive/TrendValueAxis.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QResizeEvent>

#include <algorithm>
#include <limits>

namespace kvel {

namespace {

// The font of every chart's title and legend.
QFont chartFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(13);
  font.setBold(true);
  return font;
}

}  // namespace

TrendChartArea::TrendChartArea(QWidget* parent) : QWidget(parent) {
  // -1 marks every slot as in no chart until a plan assigns it.
  m_slotCharts.fill(-1);
  for (int c = 0; c < kTrendChartCount; ++c) buildChart(c);
  for (int s = 0; s < kTrendSlotCount; ++s) {
    // Parented to the widget, so the series lives on while it is in no chart.
    auto* series = new QLineSeries(this);
    QPen pen(trendSeriesColor(s));
    pen.setWidth(kTrendLineWidth);
    series->setPen(pen);
    series->setColor(trendSeriesColor(s));
    m_series[static_cast<std::size_t>(s)] = series;
  }
}

TrendChartArea::~TrendChartArea() = default;

void TrendChartArea::buildChart(int index) {
  // Made without a parent; the view built below takes ownership of it.
  auto* chart = new QChart;
  chart->setTitle(trendChartTitle(index));
  chart->setTitleFont(chartFont());
  chart->setTitleBrush(Qt::black);
  chart->setBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);
  chart->setDropShadowEnabled(false);
  chart->legend()->setFont(chartFont());
  chart->legend()->setAlignment(Qt::AlignRight);

  auto* timeAxis = new QDateTimeAxis;
  timeAxis->setFormat(QStringLiteral("dd.MM.yy hh:mm:ss"));
  timeAxis->setTickCount(5);
  chart->addAxis(timeAxis, Qt::AlignBottom);
  auto* valueAxis = new TrendValueAxis(trendLabelDecimals(index));
  valueAxis->setRange(kInitialValueRange.min, kInitialValueRange.max);
  chart->addAxis(valueAxis, Qt::AlignLeft);
  // Keeps the value axis told the plot area's current height.
  connect(chart, &QChart::plotAreaChanged, valueAxis,
          [valueAxis](const QRectF& plotArea) { valueAxis->setAxisLength(plotArea.height()); });

  const auto i = static_cast<std::size_t>(index);
  m_timeAxes[i] = timeAxis;
  m_valueAxes[i] = valueAxis;
  m_views[i] = new TrendChartView(chart, this);
}

QChart* TrendChartArea::chart(int chart) const { return m_views[static_cast<std::size_t>(chart)]->chart(); }

void TrendChartArea::detach(int slot) {
  const auto s = static_cast<std::size_t>(slot);
  // A slot already detached is left alone.
  if (m_slotCharts[s] < 0) return;
  QLineSeries* series = m_series[s];
  chart(m_slotCharts[s])->removeSeries(series);
  // removeSeries hands the series back, so the widget takes ownership again.
  series->setParent(this);
  m_slotCharts[s] = -1;
  m_slotIds[s].clear();
}

void TrendChartArea::assignSlots(const SlotPlan& plan) {
  // Detaching every slot first keeps a series that moves to another chart from being in two at
  // once.
  for (int s = kTrendSlotCount - 1; s >= 0; --s) detach(s);
  // Assignments past the pool of series are ignored; series past the plan stay detached.
  for (std::size_t s = 0; s < plan.assignments.size() && s < m_series.size(); ++s) {
    const SlotAssignment& slot = plan.assignments[s];
    QLineSeries* series = m_series[s];
    // Cleared so the last plan's points do not show under the new title.
    series->clear();
    series->setName(slot.title);
    QChart* target = chart(slot.chart);
    target->addSeries(series);
    // The series is added to its chart before its axes are attached, as Qt requires.
    series->attachAxis(m_timeAxes[static_cast<std::size_t>(slot.chart)]);
    series->attachAxis(m_valueAxes[static_cast<std::size_t>(slot.chart)]);
    m_slotCharts[s] = slot.chart;
    m_slotIds[s] = slot.archiveId;
  }
  // An axis that was laid out while no series used it is not drawn once series attach to it
  // until it is shown again.
  for (QDateTimeAxis* axis : m_timeAxes) {
    axis->setVisible(false);
    axis->setVisible(true);
  }
}

void TrendChartArea::setTimeRange(const QDateTime& start, const QDateTime& end) {
  // Every chart gets the same range, so their times line up.
  const auto [min, max] = timeAxisRange(start, end);
  for (QDateTimeAxis* axis : m_timeAxes) axis->setRange(min, max);
}

void TrendChartArea::replacePoints(int slot, const QList<QPointF>& points) {
  m_series[static_cast<std::size_t>(slot)]->replace(points);
}

void TrendChartArea::rescale(int chart) {
  // Starting at plus and minus infinity, lowest stays above highest only when the chart's series
  // hold no points.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (std::size_t s = 0; s < m_series.size(); ++s) {
    if (m_slotCharts[s] != chart) continue;
    for (const QPointF& p : m_series[s]->points()) {
      lowest = std::min(lowest, p.y());
      highest = std::max(highest, p.y());
    }
  }
  // A chart with no points keeps its current range.
  if (lowest > highest) return;
  const ValueRange range = valueAxisRange(lowest, highest);
  m_valueAxes[static_cast<std::size_t>(chart)]->setRange(range.min, range.max);
}

void TrendChartArea::setZoomAndPan(bool allowed) {
  for (TrendChartView* view : m_views) view->setZoomAndPan(allowed);
}

void TrendChartArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = event->size().width();
  // Each view gets an equal share of the height; with three charts, 302 pixels give each 100 and
  // leave 2 unused at the bottom.
  const int third = event->size().height() / kTrendChartCount;
  for (int c = 0; c < kTrendChartCount; ++c) m_views[static_cast<std::size_t>(c)]->setGeometry(0, c * third, width, third);
}

}  // namespace kvel
