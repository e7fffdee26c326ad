#include "charts/TrendChartArea.h"

#include "charts/TrendAxes.h"
#include "charts/TrendChartView.h"
#include "charts/TrendLegend.h"
#include "charts/TrendLook.h"
#include "charts/TrendValueAxis.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace kvel {

namespace {

// Room around each chart's title, axes and plot area; the left and right ones grow to line
// the plot areas up.
constexpr int kChartMargin = 6;
constexpr int kMostTimeLabels = 5;
constexpr int kTimeLabelGap = 16;
const QString kTimeFormat = QStringLiteral("dd.MM.yy hh:mm:ss");

// As many time labels as fit the plot's width side by side, two at least.
void fitTimeLabels(QDateTimeAxis& axis, qreal plotWidth) {
  const QString widest =
      QString(kTimeFormat).replace(QRegularExpression(QStringLiteral("[dMyhms]")), QStringLiteral("0"));
  const int labelWidth = QFontMetrics(axis.labelsFont()).horizontalAdvance(widest) + kTimeLabelGap;
  const int fit = static_cast<int>(plotWidth / labelWidth) + 1;
  const int count = std::clamp(fit, 2, kMostTimeLabels);
  if (axis.tickCount() != count) axis.setTickCount(count);
}

}  // namespace

TrendChartArea::TrendChartArea(QWidget* parent) : QWidget(parent) {
  setMinimumSize(kTrendAreaMinimumWidth, kTrendChartCount * kTrendChartMinimumHeight);
  m_slotCharts.fill(-1);
  m_slotStyles.fill(Qt::SolidLine);
  for (int c = 0; c < kTrendChartCount; ++c) buildChart(c);
  for (int s = 0; s < kTrendSlotCount; ++s) {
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
  auto* chart = new QChart;
  chart->setTitle(trendChartTitle(index));
  chart->setTitleFont(trendChartFont());
  chart->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));
  chart->setTitleBrush(Qt::black);
  chart->setBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);
  chart->setDropShadowEnabled(false);
  // The chart's own legend lists only what fits beside the plot in one column.
  chart->legend()->hide();

  auto* timeAxis = new QDateTimeAxis;
  timeAxis->setFormat(kTimeFormat);
  timeAxis->setTickCount(kMostTimeLabels);
  chart->addAxis(timeAxis, Qt::AlignBottom);
  auto* valueAxis = new TrendValueAxis(trendLabelDecimals(index));
  valueAxis->setRange(kInitialValueRange.min, kInitialValueRange.max);
  chart->addAxis(valueAxis, Qt::AlignLeft);
  connect(chart, &QChart::plotAreaChanged, valueAxis, [valueAxis, timeAxis](const QRectF& plotArea) {
    valueAxis->setAxisLength(plotArea.height());
    fitTimeLabels(*timeAxis, plotArea.width());
  });
  connect(chart, &QChart::plotAreaChanged, this, &TrendChartArea::scheduleAlignment);

  const auto i = static_cast<std::size_t>(index);
  m_timeAxes[i] = timeAxis;
  m_valueAxes[i] = valueAxis;
  m_views[i] = new TrendChartView(chart, this);
  m_legends[i] = new TrendLegend(this);
  // The view draws the lines of the hidden series: their points changing repaints nothing.
  QWidget* viewport = m_views[i]->viewport();
  const auto redraw = [viewport] { viewport->update(); };
  connect(timeAxis, &QDateTimeAxis::rangeChanged, viewport, redraw);
  connect(valueAxis, &QValueAxis::rangeChanged, viewport, redraw);
}

QChart* TrendChartArea::chart(int chart) const { return m_views[static_cast<std::size_t>(chart)]->chart(); }

void TrendChartArea::detach(int slot) {
  const auto s = static_cast<std::size_t>(slot);
  if (m_slotCharts[s] < 0) return;
  QLineSeries* series = m_series[s];
  chart(m_slotCharts[s])->removeSeries(series);
  series->setParent(this);
  m_slotCharts[s] = -1;
  m_slotIds[s].clear();
}

void TrendChartArea::assignSlots(const SlotPlan& plan) {
  for (int s = kTrendSlotCount - 1; s >= 0; --s) detach(s);
  // How often each chart has used each colour so far.
  std::array<std::array<int, kTrendColorCount>, kTrendChartCount> colourUses{};
  for (std::size_t s = 0; s < plan.assignments.size() && s < m_series.size(); ++s) {
    const SlotAssignment& slot = plan.assignments[s];
    QLineSeries* series = m_series[s];
    series->clear();
    series->setName(slot.title);
    int& uses = colourUses[static_cast<std::size_t>(slot.chart)]
                          [static_cast<std::size_t>(trendColorIndex(static_cast<int>(s)))];
    m_slotStyles[s] = trendRepeatStyle(uses++);
    QPen pen = series->pen();
    pen.setStyle(m_slotStyles[s]);
    series->setPen(pen);
    QChart* target = chart(slot.chart);
    target->addSeries(series);
    series->attachAxis(m_timeAxes[static_cast<std::size_t>(slot.chart)]);
    series->attachAxis(m_valueAxes[static_cast<std::size_t>(slot.chart)]);
    // Drawn by the chart's view.
    series->setVisible(false);
    m_slotCharts[s] = slot.chart;
    m_slotIds[s] = slot.archiveId;
  }
  showLegends();
  for (TrendChartView* view : m_views) view->viewport()->update();
  // An axis that was laid out while no series used it is not drawn once series attach to it
  // until it is shown again.
  for (QDateTimeAxis* axis : m_timeAxes) {
    axis->setVisible(false);
    axis->setVisible(true);
  }
}

void TrendChartArea::setTimeRange(const QDateTime& start, const QDateTime& end) {
  const auto [min, max] = timeAxisRange(start, end);
  for (QDateTimeAxis* axis : m_timeAxes) axis->setRange(min, max);
}

void TrendChartArea::replacePoints(int slot, const QList<QPointF>& points) {
  const auto s = static_cast<std::size_t>(slot);
  m_series[s]->replace(points);
  if (m_slotCharts[s] >= 0) m_views[static_cast<std::size_t>(m_slotCharts[s])]->viewport()->update();
}

void TrendChartArea::rescale(int chart) {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (std::size_t s = 0; s < m_series.size(); ++s) {
    if (m_slotCharts[s] != chart) continue;
    for (const QPointF& p : m_series[s]->points()) {
      lowest = std::min(lowest, p.y());
      highest = std::max(highest, p.y());
    }
  }
  if (lowest > highest) return;
  const ValueRange range = valueAxisRange(lowest, highest);
  m_valueAxes[static_cast<std::size_t>(chart)]->setRange(range.min, range.max);
}

void TrendChartArea::setZoomAndPan(bool allowed) {
  for (TrendChartView* view : m_views) view->setZoomAndPan(allowed);
}

void TrendChartArea::showLegends() {
  std::array<std::vector<TrendLegend::Entry>, kTrendChartCount> entries;
  for (std::size_t s = 0; s < m_series.size(); ++s)
    if (m_slotCharts[s] >= 0)
      entries[static_cast<std::size_t>(m_slotCharts[s])].push_back(
          {trendSeriesColor(static_cast<int>(s)), m_series[s]->name(), m_slotStyles[s]});
  for (std::size_t c = 0; c < m_legends.size(); ++c) m_legends[c]->setEntries(std::move(entries[c]));
  layOutCharts();
}

void TrendChartArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutCharts();
}

// The legends share one width, the widest any of them needs, so that the charts beside them
// are equally wide; a third of the area at most, where titles give way before the plots.
void TrendChartArea::layOutCharts() {
  const int third = height() / kTrendChartCount;
  int legendWidth = 0;
  for (const TrendLegend* legend : m_legends) legendWidth = std::max(legendWidth, legend->widthFor(third));
  legendWidth = std::min(legendWidth, width() / 3);
  const int chartWidth = width() - legendWidth;
  for (std::size_t c = 0; c < m_views.size(); ++c) {
    const int top = static_cast<int>(c) * third;
    m_views[c]->setGeometry(0, top, chartWidth, third);
    m_legends[c]->setGeometry(chartWidth, top, legendWidth, third);
    m_legends[c]->setVisible(legendWidth > 0);
  }
}

void TrendChartArea::scheduleAlignment() {
  if (m_alignmentPending) return;
  m_alignmentPending = true;
  QMetaObject::invokeMethod(this, &TrendChartArea::alignPlotAreas, Qt::QueuedConnection);
}

// The value axes' labels differ in width from chart to chart; each chart's left margin takes
// up the difference, so that the plot areas, and with them the time axes, start and end at
// the same place.
void TrendChartArea::alignPlotAreas() {
  m_alignmentPending = false;
  std::array<qreal, kTrendChartCount> naturalLeft{};
  std::array<qreal, kTrendChartCount> naturalRight{};
  qreal left = -std::numeric_limits<qreal>::infinity();
  qreal right = std::numeric_limits<qreal>::infinity();
  for (int c = 0; c < kTrendChartCount; ++c) {
    const QRectF plot = chart(c)->plotArea();
    if (plot.width() <= 0) return;
    const QMargins margins = chart(c)->margins();
    const auto i = static_cast<std::size_t>(c);
    naturalLeft[i] = plot.left() - (margins.left() - kChartMargin);
    naturalRight[i] = plot.right() + (margins.right() - kChartMargin);
    left = std::max(left, naturalLeft[i]);
    right = std::min(right, naturalRight[i]);
  }
  for (int c = 0; c < kTrendChartCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const QMargins margins(kChartMargin + qRound(left - naturalLeft[i]), kChartMargin,
                           kChartMargin + qRound(naturalRight[i] - right), kChartMargin);
    if (margins != chart(c)->margins()) chart(c)->setMargins(margins);
  }
}

}  // namespace kvel
