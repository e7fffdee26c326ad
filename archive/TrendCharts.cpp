/*
 * Drives the trend charts from the toolbar in two modes: live, where a timer refreshes a window
 * ending at the clock's now, and archive, where the toolbar's begin and end are read once and zoom
 * and pan are on. Each refresh sets the area's time range, queries the archive for every slot that
 * has a chart, and rescales only the charts that got data. Per-slot caches in m_held let a live
 * tick fetch only the rows written since the held end. A change of mode, period or ticked rows
 * clears them, so the next read fetches the whole window.
 */
#include "archive/TrendCharts.h"

#include "archive/SqlText.h"
#include "archive/TrendChartArea.h"
#include "archive/TrendPeriods.h"
#include "archive/TrendPoints.h"
#include "archive/TrendQuery.h"
#include "archive/TrendToolBar.h"
#include "core/Clock.h"
#include "core/LogSink.h"
#include "core/Operator.h"
#include "core/Timer.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>

#include <array>

namespace kvel {

namespace {

// The wait cursor for the time of one archive query.
class WaitCursor {
 public:
  // The cursor is restored only when it was set, so each set has exactly one restore when the
  // guard leaves its scope.
  explicit WaitCursor(bool shown) : m_shown(shown) {
    if (m_shown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (m_shown) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool m_shown;
};

}  // namespace

TrendCharts::TrendCharts(TrendChartArea& area, TrendToolBar& toolBar, TrendQuery& query, LogSink& log,
                         const Clock& clock, TimerFactory& timers, Operator& op, QObject* parent)
    : QObject(parent),
      m_area(area),
      m_toolBar(toolBar),
      m_query(query),
      m_log(log),
      m_clock(clock),
      m_operator(op),
      m_chartTimer(timers.createTimer()) {
  m_chartTimer->setInterval(kChartTimerMs);
  // Each tick runs the same live refresh as the buttons below.
  m_chartTimer->setHandler([this] { ChartTimerTimer(); });
  connect(m_toolBar.startGraph(), &QAction::triggered, this, &TrendCharts::StartGraphExecute);
  connect(m_toolBar.stopGraph(), &QAction::triggered, this, &TrendCharts::StopGraphExecute);
  connect(m_toolBar.showGraph(), &QAction::triggered, this, &TrendCharts::ShowGraphExecute);
  connect(m_toolBar.periodCombo(), &QComboBox::activated, this, &TrendCharts::PeriodComboChange);
}

TrendCharts::~TrendCharts() = default;

void TrendCharts::StartGraphExecute() {
  m_toolBar.startGraph()->setChecked(true);
  m_toolBar.showLiveControls(true);
  m_archiveMode = false;
  m_area.setZoomAndPan(false);
  m_chartTimer->setEnabled(true);
  // The rows held from the archive view are dropped, so the first live read fetches the whole
  // window.
  forgetHeldRows();
  ChartTimerTimer();
}

void TrendCharts::StopGraphExecute() {
  m_toolBar.stopGraph()->setChecked(true);
  m_toolBar.showLiveControls(false);
  m_archiveMode = true;
  // The timer stops before the archive read, so no live tick replaces the archive window
  // afterwards.
  m_chartTimer->setEnabled(false);
  m_area.setZoomAndPan(true);
  ShowGraphExecute();
}

// The end comes first, matching RefreshCharts' parameter order.
void TrendCharts::ShowGraphExecute() { RefreshCharts(m_toolBar.archiveEnd(), m_toolBar.archiveBegin()); }

void TrendCharts::PeriodComboChange() {
  m_chartTimer->setEnabled(false);
  m_chartWindowMinutes = kvel::chartWindowMinutes(m_toolBar.periodCombo()->currentIndex());
  m_chartTimer->setEnabled(true);
  // Held rows are dropped, so the next tick reads the new window whole.
  forgetHeldRows();
  ChartTimerTimer();
}

void TrendCharts::ListClick(const std::vector<TickedRow>& tickedRows) {
  // The plan is capped at kTrendSlotCount charted rows; limitReached is set only when that cap is
  // hit.
  const SlotPlan plan = assignSlots(tickedRows);
  m_area.assignSlots(plan);
  forgetHeldRows();
  if (plan.limitReached) m_operator.inform(QStringLiteral("Достигнуто максимальное количество графиков."));
  if (m_archiveMode) ShowGraphExecute();
  else ChartTimerTimer();
}

// extendHeld is true here, so a slot whose held window still overlaps reads only the rows since
// its held end.
void TrendCharts::ChartTimerTimer() {
  const QDateTime end = m_clock.now();
  refresh(end, windowStart(end, m_chartWindowMinutes), true);
}

// An archive window is always read whole, never extended.
void TrendCharts::RefreshCharts(const QDateTime& end, const QDateTime& start) { refresh(end, start, false); }

void TrendCharts::refresh(const QDateTime& end, const QDateTime& start, bool extendHeld) {
  m_area.setTimeRange(start, end);
  // Flags are per chart, not per slot: five slots on chart 0 still trigger one rescale of chart 0.
  std::array<bool, kTrendChartCount> refreshed{};
  // The loop stops as soon as the connection drops, and slots not yet reached keep their old
  // points.
  for (int s = 0; s < kTrendSlotCount && m_query.connected(); ++s) {
    const int chart = m_area.slotChart(s);
    if (chart < 0) continue;
    loadSlot(s, start, end, extendHeld);
    refreshed[static_cast<std::size_t>(chart)] = true;
  }
  for (int c = 0; c < kTrendChartCount; ++c) {
    if (refreshed[static_cast<std::size_t>(c)]) m_area.rescale(c);
  }
}

void TrendCharts::loadSlot(int slot, const QDateTime& start, const QDateTime& end, bool extendHeld) {
  TrendSlotCache& held = m_held[static_cast<std::size_t>(slot)];
  const QString& id = m_area.slotArchiveId(slot);
  const QString source = m_query.source();
  // Example: held (10:00, 10:30) and a new window (10:00:05, 10:30:05) can be extended, so the
  // query asks for DT >= 10:30 and DT < 10:30:05.
  const bool extending = extendHeld && held.canExtend(id, source, start, end);
  const QString sql = extending ? trendSelectSinceText(FormatDbTime(held.heldEnd()), FormatDbTime(end), id)
                                : trendSelectText(FormatDbTime(start), FormatDbTime(end), id);
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД"));
  bool read = false;
  {
    // The wait cursor is shown only in archive mode; live ticks leave the cursor alone.
    const WaitCursor cursor(m_archiveMode);
    read = m_query.select(sql, m_rows);
  }
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД закончен"));
  if (!read) {
    // On a failed read the slot's cache is emptied and the slot is drawn empty, so the next read
    // fetches the whole window.
    held.clear();
    m_area.replacePoints(slot, {});
  } else if (extending) {
    m_area.replacePoints(slot, held.extend(start, end, trendPoints(m_rows)));
  } else {
    m_area.replacePoints(slot, held.hold(id, source, start, end, trendPoints(m_rows)));
  }
}

void TrendCharts::forgetHeldRows() {
  for (TrendSlotCache& held : m_held) held.clear();
}

void TrendCharts::applyGraphPeriod(int graphPeriod) {
  const int index = validTrendPeriod(graphPeriod);
  m_toolBar.periodCombo()->setCurrentIndex(index);
  m_chartWindowMinutes = kvel::chartWindowMinutes(index);
  const QDateTime now = m_clock.now();
  m_toolBar.setArchiveInterval(windowStart(now, m_chartWindowMinutes), now);
  // The time axes show the live window at once rather than a bare two seconds until the
  // first tick; the data follows at that tick.
  if (!m_archiveMode) m_area.setTimeRange(windowStart(now, m_chartWindowMinutes), now);
}

int TrendCharts::graphPeriod() const { return m_toolBar.periodCombo()->currentIndex(); }

}  // namespace kvel
