/*
 * Drives the trend charts between a live view, refreshed on a timer over a window ending at the
 * clock's now, and an archive view over the tool bar's interval that the operator may zoom and
 * pan. Every read goes through ask, which builds one request with a window per slot in use and
 * hands it to the reader; the result is posted back to this object's thread, and apply uses it
 * only if its generation is the one last asked for. Mode, window and slot changes set
 * m_forgetHeld, which only the next request or cancel carries. Axis changes by the operator,
 * unlike those from setTimeRange, start a delayed read of just the ranges shown.
 */
#include "charts/TrendCharts.h"

#include "archive/TrendQuery.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendChartView.h"
#include "charts/TrendPeriods.h"
#include "charts/TrendToolBar.h"
#include "core/Clock.h"
#include "core/Operator.h"
#include "core/Timer.h"

#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>

#include <algorithm>
#include <array>
#include <cmath>

namespace kvel {

TrendCharts::TrendCharts(TrendChartArea& area, TrendToolBar& toolBar, TrendQuery& query, LogSink& log,
                         const Clock& clock, TimerFactory& timers, Operator& op, QObject* parent)
    : QObject(parent),
      m_area(area),
      m_toolBar(toolBar),
      m_query(query),
      m_clock(clock),
      m_operator(op),
      m_chartTimer(timers.createTimer()),
      m_narrowedTimer(timers.createTimer()),
      m_reader(query, log, [this](TrendReadResult result) {
        // The reader calls back from its own thread; the queued call runs apply on this object's
        // thread, where the series and axes are touched.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { apply(result); }, Qt::QueuedConnection);
      }) {
  m_chartTimer->setInterval(kChartTimerMs);
  m_chartTimer->setHandler([this] { ChartTimerTimer(); });
  m_narrowedTimer->setInterval(kNarrowedReadDelayMs);
  m_narrowedTimer->setSingleShot(true);
  m_narrowedTimer->setHandler([this] { readNarrowed(); });
  // rangeChanged fires for zoom, pan and setTimeRange alike; timeAxisMoved tells them apart by
  // m_settingTimeRange.
  for (int c = 0; c < kTrendChartCount; ++c)
    connect(m_area.timeAxis(c), &QDateTimeAxis::rangeChanged, this, &TrendCharts::timeAxisMoved);
  connect(m_toolBar.startGraph(), &QAction::triggered, this, &TrendCharts::StartGraphExecute);
  connect(m_toolBar.stopGraph(), &QAction::triggered, this, &TrendCharts::StopGraphExecute);
  connect(m_toolBar.showGraph(), &QAction::triggered, this, &TrendCharts::ShowGraphExecute);
  connect(m_toolBar.periodCombo(), &QComboBox::activated, this, &TrendCharts::PeriodComboChange);
}

// Stops the thread before the members its callback reaches are destroyed.
TrendCharts::~TrendCharts() { m_reader.stop(); }

void TrendCharts::StartGraphExecute() {
  m_toolBar.startGraph()->setChecked(true);
  m_toolBar.showLiveControls(true);
  m_archiveMode = false;
  m_area.setZoomAndPan(false);
  m_chartTimer->setEnabled(true);
  m_forgetHeld = true;
  // Reads at once instead of waiting a full kChartTimerMs for the first tick.
  ChartTimerTimer();
}

void TrendCharts::StopGraphExecute() {
  m_toolBar.stopGraph()->setChecked(true);
  m_toolBar.showLiveControls(false);
  m_archiveMode = true;
  m_chartTimer->setEnabled(false);
  m_area.setZoomAndPan(true);
  ShowGraphExecute();
}

// The tool bar's end comes first, matching the order RefreshCharts takes.
void TrendCharts::ShowGraphExecute() { RefreshCharts(m_toolBar.archiveEnd(), m_toolBar.archiveBegin()); }

void TrendCharts::PeriodComboChange() {
  m_chartTimer->setEnabled(false);
  m_chartWindowMinutes = kvel::chartWindowMinutes(m_toolBar.periodCombo()->currentIndex());
  m_chartTimer->setEnabled(true);
  // As when starting the live view: the next request carries forgetHeld, and the new window is
  // read at once.
  m_forgetHeld = true;
  ChartTimerTimer();
}

void TrendCharts::ListClick(const std::vector<TickedRow>& tickedRows) {
  const SlotPlan plan = assignSlots(tickedRows);
  m_area.assignSlots(plan);
  m_forgetHeld = true;
  if (plan.limitReached) m_operator.inform(QStringLiteral("Достигнуто максимальное количество графиков."));
  // A new plan is read over what the current view covers: the archive interval, or the live window
  // ending now.
  if (m_archiveMode)
    ShowGraphExecute();
  else
    ChartTimerTimer();
}

void TrendCharts::ChartTimerTimer() {
  const QDateTime end = m_clock.now();
  refresh(end, windowStart(end, m_chartWindowMinutes), TrendReadKind::Extend);
}

void TrendCharts::RefreshCharts(const QDateTime& end, const QDateTime& start) {
  refresh(end, start, TrendReadKind::Whole);
}

void TrendCharts::refresh(const QDateTime& end, const QDateTime& start, TrendReadKind kind) {
  setTimeRange(start, end);
  // Every chart gets the same window; the lambda is called only within ask, while start and end
  // still exist.
  ask(kind, [&](int) { return std::pair(start, end); });
}

// Each chart of a zoomed or moved archive view is read over the range its time axis shows.
void TrendCharts::readNarrowed() {
  // The timer may still fire after a switch to the live view, whose axes follow the clock instead.
  if (!m_archiveMode) return;
  ask(TrendReadKind::Narrowed, [this](int chart) {
    const QDateTimeAxis* axis = m_area.timeAxis(chart);
    return std::pair(axis->min(), axis->max());
  });
}

void TrendCharts::ask(TrendReadKind kind, const std::function<std::pair<QDateTime, QDateTime>(int chart)>& windowOf) {
  // A direct read supersedes a narrowed read still waiting on its timer.
  m_narrowedTimer->setEnabled(false);
  // The flag is consumed here, so it goes out with exactly one request or cancel.
  const bool forgetHeld = std::exchange(m_forgetHeld, false);
  TrendReadRequest request;
  request.kind = kind;
  request.forgetHeld = forgetHeld;
  if (m_query.connected()) {
    request.archive = m_query.settings();
    for (int s = 0; s < kTrendSlotCount; ++s) {
      const int chart = m_area.slotChart(s);
      if (chart < 0) continue;
      const auto [start, end] = windowOf(chart);
      request.slots.push_back({s, m_area.slotArchiveId(s), start, end, columnsOf(chart)});
    }
  }
  // Empty when the query is not connected or no slot is in use.
  if (request.slots.empty()) {
    // Without the archive the series keep what they show; nothing older may land on them.
    m_wanted = m_reader.cancel(forgetHeld);
    setPending(false);
    return;
  }
  m_wanted = m_reader.request(std::move(request));
  setPending(true);
}

void TrendCharts::apply(const TrendReadResult& result) {
  // Results of any but the newest request are dropped, so a slow read cannot overwrite newer
  // points.
  if (result.generation != m_wanted) return;
  std::array<bool, kTrendChartCount> refreshed{};
  for (const TrendSlotPoints& slot : result.slots) {
    const int chart = m_area.slotChart(slot.slot);
    // A slot unassigned since the request was made has its points skipped.
    if (chart < 0) continue;
    m_area.replacePoints(slot.slot, slot.points);
    refreshed[static_cast<std::size_t>(chart)] = true;
  }
  // A zoomed view keeps the value range the operator chose.
  if (result.kind != TrendReadKind::Narrowed)
    for (int c = 0; c < kTrendChartCount; ++c)
      if (refreshed[static_cast<std::size_t>(c)]) m_area.rescale(c);
  setPending(false);
}

// The wait cursor shows over the charts only while an archive view is being read.
void TrendCharts::setPending(bool pending) {
  m_pending = pending;
  if (pending && m_archiveMode)
    m_area.setCursor(Qt::WaitCursor);
  else
    m_area.unsetCursor();
}

void TrendCharts::setTimeRange(const QDateTime& start, const QDateTime& end) {
  // The flag is set only around the area's own change of range, so the rangeChanged it causes arms
  // no narrowed read.
  m_settingTimeRange = true;
  m_area.setTimeRange(start, end);
  m_settingTimeRange = false;
}

void TrendCharts::timeAxisMoved() {
  // Only the operator's zoom and pan in the archive view arm the narrowed read; ask disarms it
  // again.
  if (m_archiveMode && !m_settingTimeRange) m_narrowedTimer->setEnabled(true);
}

// The plot's width in device pixels, or the whole view's before the plot is laid out.
int TrendCharts::columnsOf(int chart) const {
  const qreal plot = m_area.chart(chart)->plotArea().width();
  const qreal width = plot > 0 ? plot : m_area.chartView(chart)->width();
  // A plot 400.5 wide at a device pixel ratio of 1.5 gives ceil(600.75) = 601 columns; never fewer
  // than 1.
  return std::max(1, static_cast<int>(std::ceil(width * m_area.devicePixelRatioF())));
}

void TrendCharts::applyGraphPeriod(int graphPeriod) {
  const int index = validTrendPeriod(graphPeriod);
  m_toolBar.periodCombo()->setCurrentIndex(index);
  m_chartWindowMinutes = kvel::chartWindowMinutes(index);
  const QDateTime now = m_clock.now();
  // The archive pickers are set in either view, so a switch to the archive view starts from the
  // live window.
  m_toolBar.setArchiveInterval(windowStart(now, m_chartWindowMinutes), now);
  // The time axes show the live window at once rather than a bare two seconds until the
  // first tick; the data follows at that tick.
  if (!m_archiveMode) setTimeRange(windowStart(now, m_chartWindowMinutes), now);
}

// The combo index is the value applyGraphPeriod takes back at start-up.
int TrendCharts::graphPeriod() const { return m_toolBar.periodCombo()->currentIndex(); }

}  // namespace kvel
