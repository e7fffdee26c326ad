// Live charts of 30 series over a 24-hour window of an archive written every 5 s: 17,280 rows
// per series, 518,400 in all. Measured: the first refresh from the request to the last point
// drawn (queries and fetch on the reader thread, the points cut down per pixel column, one
// replace() per series, one render of the three charts), and its two halves, the archive
// reads alone and the charts fed from rows already in memory; and the refresh at each tick of
// the live view, 10 s later, with two new rows per series. The first refresh is measured on
// two archives: one written by these 30 parameters alone, where a data page holds several
// rows of each, and one laid out as a full-capacity site writes it, where each cycle holds
// so many other parameters that each row of a charted one lies on a page of its own. CPU
// times are of the whole process, every thread included, so that they say what the work costs
// when the machine is busy with other things and the wall-clock times do not.

#include "archive/ArchiveCreation.h"
#include "archive/ArchiveWriter.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/FirebirdDatabase.h"
#include "archive/IndexStatistics.h"
#include "archive/SqlText.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendCharts.h"
#include "charts/TrendPeriods.h"
#include "charts/TrendToolBar.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/LogSink.h"
#include "core/Operator.h"
#include "core/Timer.h"

#include <QApplication>
#include <QLineSeries>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace kvel;

constexpr int kSeries = 30;
constexpr int kRowsPerSeries = 17280;
constexpr int kPeriodMs = 5000;
// Parameters written in each cycle of the archive laid out as a full-capacity site writes it:
// enough rows to fill a data page between two rows of one parameter.
constexpr int kSpreadIdsPerCycle = 320;
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("vaultpass");
// The last row lies 2.5 s before "now", the first 2.5 s after the start of the 24-hour window.
const QDateTime kNow(QDate(2011, 3, 29), QTime(12, 0));

class SettableClock final : public Clock {
 public:
  QDateTime now() const override { return m_now; }
  QDateTime m_now = kNow;
};

class IdleTimer final : public Timer {
 public:
  void setInterval(int milliseconds) override { m_interval = milliseconds; }
  int interval() const override { return m_interval; }
  void setSingleShot(bool) override {}
  void setEnabled(bool enabled) override { m_enabled = enabled; }
  bool isEnabled() const override { return m_enabled; }
  void setHandler(std::function<void()>) override {}

 private:
  int m_interval = 0;
  bool m_enabled = false;
};

// The refresh under test is run by hand, never by its timer.
class IdleTimers final : public TimerFactory {
 public:
  std::unique_ptr<Timer> createTimer() override { return std::make_unique<IdleTimer>(); }
};

std::vector<TickedRow> tickedRows() {
  std::vector<TickedRow> rows;
  for (int s = 0; s < kSeries; ++s) {
    // Ten series on each of the three charts.
    const char* codes[] = {"01", "09", "02"};
    const QString id = QStringLiteral("00%1").arg(s, 2, 16, QLatin1Char('0')).toUpper() + QLatin1String(codes[s % 3]);
    rows.push_back({id + QStringLiteral("|Линия.Tank%1.P").arg(s), QStringLiteral("Tank%1").arg(s), QStringLiteral("P")});
  }
  return rows;
}

// The archive file with 24 hours of rows for the 30 charted parameters, among others when
// idsPerCycle is larger.
class ChartArchive {
 public:
  explicit ChartArchive(int idsPerCycle) {
    createArchive(path(), kUser, kPassword);
    FirebirdDatabase database;
    database.attach(path(), kUser, kPassword);
    database.start(FirebirdDatabase::Transaction::TW);
    const QDateTime first = kNow.addSecs(-86400).addMSecs(kPeriodMs / 2);
    database.execute(FirebirdDatabase::Transaction::TW,
                     QStringLiteral("EXECUTE BLOCK AS\n"
                                    "DECLARE i INTEGER = 0;\n"
                                    "DECLARE k INTEGER;\n"
                                    "DECLARE t TIMESTAMP = '%1';\n"
                                    "DECLARE h CHAR(16) = '0123456789ABCDEF';\n"
                                    "BEGIN\n"
                                    "  WHILE (i < %2) DO BEGIN\n"
                                    "    k = MOD(i, %3);\n"
                                    "    INSERT INTO VALS VALUES ('0' || SUBSTRING(:h FROM :k / 256 + 1 FOR 1) ||\n"
                                    "      SUBSTRING(:h FROM MOD(:k / 16, 16) + 1 FOR 1) ||\n"
                                    "      SUBSTRING(:h FROM MOD(:k, 16) + 1 FOR 1) || DECODE(MOD(:k, 3), 0, '01', 1, '09', '02'),\n"
                                    "      DATEADD(%4 * (:i / %3) MILLISECOND TO :t), MOD(:i, 997) * 0.25);\n"
                                    "    i = i + 1;\n"
                                    "  END\n"
                                    "END")
                         .arg(FormatDbTime(first))
                         .arg(idsPerCycle * kRowsPerSeries)
                         .arg(idsPerCycle)
                         .arg(kPeriodMs)
                         .toLatin1());
    database.commit(FirebirdDatabase::Transaction::TW);
    // As the server does after its first write cycle.
    measureUnmeasuredIndexes(database);
    database.detach();

    ArchiveSettings settings;
    settings.dbFileName = path();
    m_archive.setSettings(settings);
    m_archive.start(m_folder.filePath(QStringLiteral("spool")), 64 << 20);
    m_archive.Connect();
    m_archive.waitUntilIdle();
  }
  ~ChartArchive() { m_archive.stop(); }

  QString path() const { return m_folder.filePath(QStringLiteral("data.fdb")); }
  ArchiveWriter& archive() { return m_archive; }

  // The rows of one write cycle at a time, for every series.
  void writeCycle(const QDateTime& at) {
    FirebirdDatabase database;
    database.attach(path(), kUser, kPassword);
    database.start(FirebirdDatabase::Transaction::TW);
    for (const TickedRow& row : tickedRows())
      database.execute(FirebirdDatabase::Transaction::TW, insertStatement(row.rowKey.left(6), at, 1.5f).toLatin1());
    database.commit(FirebirdDatabase::Transaction::TW);
  }

 private:
  QTemporaryDir m_folder;
  Configuration m_configuration;
  SettableClock m_clock;
  NullLogSink m_log;
  ArchiveWriter m_archive{m_configuration, m_clock, m_log};
};

ChartArchive& chartArchive() {
  static ChartArchive archive(kSeries);
  return archive;
}

ChartArchive& spreadArchive() {
  static ChartArchive archive(kSpreadIdsPerCycle);
  return archive;
}

// What the charts read, kept in memory: the rows the archive gave for each query text.
class RecordedQuery final : public TrendQuery {
 public:
  explicit RecordedQuery(TrendQuery& source) : m_source(source) {}
  bool connected() const override { return true; }
  ArchiveSettings settings() const override { return m_source.settings(); }
  // Only the charts' reader thread comes here.
  bool select(const ArchiveSettings& archive, const QString& sql, std::vector<TrendRow>& rows) override {
    auto found = m_rows.find(sql);
    if (found == m_rows.end()) {
      std::vector<TrendRow> read;
      m_source.select(archive, sql, read);
      found = m_rows.emplace(sql, std::move(read)).first;
    }
    rows = found->second;
    return true;
  }

 private:
  TrendQuery& m_source;
  std::map<QString, std::vector<TrendRow>> m_rows;
};

// The chart panel at a working size, rendered as the screen would show it.
struct ChartPanel {
  explicit ChartPanel(TrendQuery& query) : charts(area, toolBar, query, log, clock, timers, op) {
    charts.StartGraphExecute();
    area.resize(1200, 900);
    area.show();
    charts.applyGraphPeriod(kTrendPeriodCount - 1);
    refreshed();
  }
  // Runs the events until the points asked for are in the series, then renders the charts.
  int drawnPoints() const {
    int points = 0;
    for (int s = 0; s < kSeries; ++s) points += area.series(s)->count();
    return points;
  }
  void refreshed() {
    while (charts.readPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    benchmark::DoNotOptimize(area.grab());
  }

  TrendChartArea area;
  TrendToolBar toolBar;
  NullLogSink log;
  SettableClock clock;
  IdleTimers timers;
  UnattendedOperator op{false};
  TrendCharts charts;
};

void BM_FirstRefresh(benchmark::State& state, ChartArchive& (*archive)()) {
  ArchiveTrendQuery query(archive().archive());
  ChartPanel panel(query);
  for (auto _ : state) {
    panel.charts.ListClick(tickedRows());
    panel.refreshed();
  }
  state.counters["rows"] = static_cast<double>(kSeries) * kRowsPerSeries;
  state.counters["points"] = static_cast<double>(panel.drawnPoints());
}

void BM_LiveTick(benchmark::State& state) {
  ArchiveTrendQuery query(chartArchive().archive());
  ChartPanel panel(query);
  for (auto _ : state) {
    state.PauseTiming();
    for (int cycle = 0; cycle < 2; ++cycle) {
      chartArchive().writeCycle(panel.clock.m_now.addMSecs(kPeriodMs / 2));
      panel.clock.m_now = panel.clock.m_now.addMSecs(kPeriodMs);
    }
    state.ResumeTiming();
    panel.charts.ChartTimerTimer();
    panel.refreshed();
  }
}

void BM_ArchiveReadsOnly(benchmark::State& state) {
  ArchiveTrendQuery query(chartArchive().archive());
  const QString start = FormatDbTime(kNow.addSecs(-86400));
  const QString end = FormatDbTime(kNow);
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    std::vector<TrendRow> read;
    for (const TickedRow& row : tickedRows()) {
      query.select(query.settings(), trendSelectText(start, end, row.rowKey.left(6)), read);
      rows += read.size();
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ChartsFromMemory(benchmark::State& state) {
  ArchiveTrendQuery archiveQuery(chartArchive().archive());
  RecordedQuery query(archiveQuery);
  ChartPanel panel(query);
  for (auto _ : state) {
    panel.charts.ListClick(tickedRows());
    panel.refreshed();
  }
}

BENCHMARK_CAPTURE(BM_FirstRefresh, dense, chartArchive)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstRefresh, spread, spreadArchive)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_LiveTick)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime();
BENCHMARK(BM_ArchiveReadsOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_ChartsFromMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
