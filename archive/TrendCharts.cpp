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

void TrendCharts::ShowGraphExecute() { RefreshCharts(m_toolBar.archiveEnd(), m_toolBar.archiveBegin()); }

void TrendCharts::PeriodComboChange() {
  m_chartTimer->setEnabled(false);
  m_chartWindowMinutes = kvel::chartWindowMinutes(m_toolBar.periodCombo()->currentIndex());
  m_chartTimer->setEnabled(true);
  ChartTimerTimer();
}

void TrendCharts::ListClick(const std::vector<TickedRow>& tickedRows) {
  const SlotPlan plan = assignSlots(tickedRows);
  m_area.assignSlots(plan);
  if (plan.limitReached) m_operator.inform(QStringLiteral("Достигнуто максимальное количество графиков."));
  if (m_archiveMode) ShowGraphExecute();
  else ChartTimerTimer();
}

void TrendCharts::ChartTimerTimer() {
  const QDateTime end = m_clock.now();
  RefreshCharts(end, windowStart(end, m_chartWindowMinutes));
}

void TrendCharts::RefreshCharts(const QDateTime& end, const QDateTime& start) {
  m_area.setTimeRange(start, end);
  const QString startLiteral = FormatDbTime(start);
  const QString endLiteral = FormatDbTime(end);
  std::array<bool, kTrendChartCount> refreshed{};
  for (int s = 0; s < kTrendSlotCount && m_query.connected(); ++s) {
    const int chart = m_area.slotChart(s);
    if (chart < 0) continue;
    const QString sql = trendSelectText(startLiteral, endLiteral, m_area.slotArchiveId(s));
    if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД"));
    std::vector<TrendRow> rows;
    {
      const WaitCursor cursor(m_archiveMode);
      rows = m_query.select(sql);
    }
    if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД закончен"));
    m_area.replacePoints(s, trendPoints(rows));
    refreshed[static_cast<std::size_t>(chart)] = true;
  }
  for (int c = 0; c < kTrendChartCount; ++c) {
    if (refreshed[static_cast<std::size_t>(c)]) m_area.rescale(c);
  }
}

void TrendCharts::applyGraphPeriod(int graphPeriod) {
  const int index = validTrendPeriod(graphPeriod);
  m_toolBar.periodCombo()->setCurrentIndex(index);
  m_chartWindowMinutes = kvel::chartWindowMinutes(index);
  const QDateTime now = m_clock.now();
  m_toolBar.setArchiveInterval(windowStart(now, m_chartWindowMinutes), now);
}

int TrendCharts::graphPeriod() const { return m_toolBar.periodCombo()->currentIndex(); }

}  // namespace kvel
