#pragma once

#include "archive/TrendReadRequest.h"
#include "archive/TrendReader.h"
#include "archive/TrendSlots.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kvel {

class Clock;
class LogSink;
class Operator;
class Timer;
class TimerFactory;
class TrendChartArea;
class TrendQuery;
class TrendToolBar;

// The trend chart commands: live and archive views, the live window, the choice of charted
// parameters and the refresh from the archive. The tool bar's actions and the live-window
// list are wired here; the main window calls ListClick, applyGraphPeriod and graphPeriod.
// The archive is read on a reader thread; its points are put into the series when they come,
// and only those of the newest request. The area and the tool bar must outlive this object.
class TrendCharts final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kChartTimerMs = 10000;
  // A zoomed or moved archive view is read again once the mouse has rested this long.
  static constexpr int kNarrowedReadDelayMs = 200;

  TrendCharts(TrendChartArea& area, TrendToolBar& toolBar, TrendQuery& query, LogSink& log, const Clock& clock,
              TimerFactory& timers, Operator& op, QObject* parent = nullptr);
  ~TrendCharts() override;

  void StartGraphExecute();
  void StopGraphExecute();
  void ShowGraphExecute();
  void PeriodComboChange();
  // The ticked rows of the parameter list, in list order, after any click in it.
  void ListClick(const std::vector<TickedRow>& tickedRows);
  // Live refresh: reads only the rows written since the previous one.
  void ChartTimerTimer();
  // Reads the whole interval for every slot in use.
  void RefreshCharts(const QDateTime& end, const QDateTime& start);
  // A read was asked for and its points are not in the series yet.
  bool readPending() const { return m_pending; }

  // Start-up, with GRAPH_PERIOD: selects that live window (the first for an index outside the
  // list), sets the archive pickers to the window ending now and, in the live view, the time
  // axes too.
  void applyGraphPeriod(int graphPeriod);
  // The selected live window, for GRAPH_PERIOD at the end.
  int graphPeriod() const;

  // Ends the reader thread for good: nothing is read or delivered afterwards.
  void stopReading() { m_reader.stop(); }

  bool archiveMode() const { return m_archiveMode; }
  int chartWindowMinutes() const { return m_chartWindowMinutes; }
  Timer& chartTimer() { return *m_chartTimer; }

 private:
  void refresh(const QDateTime& end, const QDateTime& start, TrendReadKind kind);
  void readNarrowed();
  // Asks for the slots in use, each over the window the function gives for its chart.
  void ask(TrendReadKind kind, const std::function<std::pair<QDateTime, QDateTime>(int chart)>& windowOf);
  void apply(const TrendReadResult& result);
  void setPending(bool pending);
  void setTimeRange(const QDateTime& start, const QDateTime& end);
  void timeAxisMoved();
  int columnsOf(int chart) const;

  TrendChartArea& m_area;
  TrendToolBar& m_toolBar;
  TrendQuery& m_query;
  const Clock& m_clock;
  Operator& m_operator;
  std::unique_ptr<Timer> m_chartTimer;
  std::unique_ptr<Timer> m_narrowedTimer;
  bool m_archiveMode = false;
  int m_chartWindowMinutes = 0;
  bool m_forgetHeld = false;  // for the next request
  bool m_settingTimeRange = false;
  bool m_pending = false;
  std::uint64_t m_wanted = 0;
  // Last, so that the thread ends before anything it delivers to goes.
  TrendReader m_reader;
};

}  // namespace kvel
