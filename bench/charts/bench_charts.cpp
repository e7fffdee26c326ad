// Live charts of 30 series over a 24-hour window of an archive written every 5 s: 17,280 rows
// per series, 518,400 in all. Measured: the first refresh from the request to the last point
// drawn (queries and fetch on the reader thread, the points cut down per pixel column, one
// replace() per series, one render of the three charts), and its two halves, the archive
// reads alone and the charts fed from rows already in memory; and the refresh at each tick of
// the live view, 10 s later, with two new rows per series. The first refresh is measured on
// two archives: one written by these 30 parameters alone, and one laid out as a full-capacity
// site writes it (1,000 parameters a cycle), warm and cold (the file dropped from the system's
// page cache with posix_fadvise(DONTNEED) and the charts on fresh attachments, whose opening
// is counted). A 7-day window is drawn from a week of 300 parameters a cycle, the fewest that
// hold the 30 series. The full-capacity archives are written by the loader and copied into the
// store by item by the writer before anything is timed. CPU times are of the whole process,
// every thread included, so that they say what the work costs when the machine is busy with
// other things and the wall-clock times do not.

#include "bench/archive/PopulatedArchive.h"

#include "archive/ArchiveCreation.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/ArchiveWriter.h"
#include "archive/FirebirdDatabase.h"
#include "archive/IndexStatistics.h"
#include "archive/SqlText.h"
#include "bench/common/BenchMain.h"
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
#include <QElapsedTimer>
#include <QLineSeries>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace kvel;

constexpr int kSeries = 30;
constexpr int kRowsPerSeries = 17280;
constexpr int kPeriodMs = 5000;
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("vaultpass");
// The last row of the site's day lies 2.5 s before "now", its first 2.5 s after the start of
// the 24-hour window.
const QDateTime kNow = bench::kSiteDay.end().addMSecs(-kPeriodMs / 2);
// A week ending where the site's day does: enough parameters a cycle for the 30 series.
const bench::ArchiveShape kSiteWeek{300, 7 * kRowsPerSeries, kPeriodMs, bench::kSiteDay.end().addDays(-7)};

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
    // Level, pressure and temperature of ten devices: ten series on each of the three charts.
    const int codes[] = {1, 9, 2};
    const QString id = archiveId(0, s / 3, codes[s % 3]);
    rows.push_back(
        {id + QStringLiteral("|Линия.Tank%1.P").arg(s), QStringLiteral("Tank%1").arg(s), QStringLiteral("P")});
  }
  return rows;
}

// The writer's side of an archive file, connected and done copying VALS into the store by item.
class ChartArchive {
 public:
  explicit ChartArchive(QString path) : m_path(std::move(path)) {
    ArchiveSettings settings;
    settings.dbFileName = m_path;
    m_archive.setSettings(settings);
    m_archive.start(m_spool.path(), 64 << 20);
    m_archive.Connect();
    // The writer is idle before it has connected too: only then does it know what to fill.
    QElapsedTimer waited;
    waited.start();
    while (!m_archive.dbConnected() && waited.elapsed() < 60000) QThread::msleep(10);
    m_archive.waitUntilIdle();
  }
  ~ChartArchive() { m_archive.stop(); }

  QString path() const { return m_path; }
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
  QString m_path;
  QTemporaryDir m_spool;
  Configuration m_configuration;
  SettableClock m_clock;
  NullLogSink m_log;
  ArchiveWriter m_archive{m_configuration, m_clock, m_log};
};

// 24 hours of rows of the 30 charted parameters alone, so that a data page holds several rows
// of each.
QString denseArchivePath() {
  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("data.fdb"));
  createArchive(path, kUser, kPassword);
  FirebirdDatabase database;
  database.attach(path, kUser, kPassword);
  database.start(FirebirdDatabase::Transaction::TW);
  const QDateTime first = kNow.addSecs(-86400).addMSecs(kPeriodMs / 2);
  database.execute(
      FirebirdDatabase::Transaction::TW,
      QStringLiteral(
          "EXECUTE BLOCK AS\n"
          "DECLARE i INTEGER = 0;\n"
          "DECLARE d INTEGER;\n"
          "DECLARE t TIMESTAMP = '%1';\n"
          "DECLARE h CHAR(16) = '0123456789ABCDEF';\n"
          "BEGIN\n"
          "  WHILE (i < %2) DO BEGIN\n"
          "    d = MOD(i, %3) / 3;\n"
          "    INSERT INTO VALS VALUES ('00' || SUBSTRING(:h FROM :d / 16 + 1 FOR 1) ||\n"
          "      SUBSTRING(:h FROM MOD(:d, 16) + 1 FOR 1) || DECODE(MOD(MOD(:i, %3), 3), 0, '01', 1, '09', '02'),\n"
          "      DATEADD(%4 * (:i / %3) MILLISECOND TO :t), MOD(:i, 997) * 0.25);\n"
          "    i = i + 1;\n"
          "  END\n"
          "END")
          .arg(FormatDbTime(first))
          .arg(kSeries * kRowsPerSeries)
          .arg(kSeries)
          .arg(kPeriodMs)
          .toLatin1());
  database.commit(FirebirdDatabase::Transaction::TW);
  // As the server does after its first write cycle.
  measureUnmeasuredIndexes(database);
  database.detach();
  return path;
}

ChartArchive& chartArchive() {
  static ChartArchive archive(denseArchivePath());
  return archive;
}

// An archive laid out as a site writes it, built by the loader at the first call; none, with
// the benchmark skipped, when it could not be.
ChartArchive* siteArchive(benchmark::State& state, const QString& name, const bench::ArchiveShape& shape) {
  static std::map<QString, std::unique_ptr<ChartArchive>> archives;
  static std::map<QString, QString> failures;
  if (!archives.count(name) && !failures.count(name)) {
    QString failure;
    const QString path = bench::keptArchive(name, shape, 3600, failure);
    if (path.isEmpty())
      failures[name] = failure;
    else
      archives[name] = std::make_unique<ChartArchive>(path);
  }
  if (archives.count(name)) return archives[name].get();
  state.SkipWithError(failures[name].toStdString().c_str());
  return nullptr;
}

ChartArchive* siteDay(benchmark::State& state) { return siteArchive(state, bench::kSiteDayName, bench::kSiteDay); }
ChartArchive* siteWeek(benchmark::State& state) {
  return siteArchive(state, QStringLiteral("site-week-300x120960.fdb"), kSiteWeek);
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

// The chart panel at a working size, rendered as the screen would show it: the live view of the
// last 24 hours, or the archive view of the last `days` days.
struct ChartPanel {
  ChartPanel(TrendQuery& query, int days) : charts(area, toolBar, query, log, clock, timers, op) {
    charts.StartGraphExecute();
    area.resize(1200, 900);
    area.show();
    charts.applyGraphPeriod(kTrendPeriodCount - 1);
    if (days > 1) {
      toolBar.setArchiveInterval(kNow.addDays(-days), kNow);
      charts.StopGraphExecute();
    }
    refreshed();
  }
  // Runs the events until the points asked for are in the series, then renders the charts.
  int drawnPoints() const {
    int points = 0;
    for (int s = 0; s < kSeries; ++s) points += area.series(s)->count();
    return points;
  }
  bool everySeriesDrawn() const {
    for (int s = 0; s < kSeries; ++s)
      if (area.series(s)->count() == 0) return false;
    return true;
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

using ArchiveOf = ChartArchive* (*)(benchmark::State&);

ChartArchive* dense(benchmark::State&) { return &chartArchive(); }

// The 30 series drawn from nothing, over `days` days. Warm runs share one panel; each cold
// run gets a panel on attachments of its own and the file out of the page cache first.
void BM_FirstRefresh(benchmark::State& state, ArchiveOf archiveOf, int days, bool cold) {
  ChartArchive* archive = archiveOf(state);
  if (!archive) return;
  std::unique_ptr<ArchiveTrendQuery> query;
  std::unique_ptr<ChartPanel> panel;
  const auto freshPanel = [&] {
    panel.reset();
    query = std::make_unique<ArchiveTrendQuery>(archive->archive());
    panel = std::make_unique<ChartPanel>(*query, days);
  };
  freshPanel();
  if (!cold) {
    // Warm: the pages are in the attachments' caches.
    panel->charts.ListClick(tickedRows());
    panel->refreshed();
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      freshPanel();
      bench::dropFromPageCache(archive->path());
      state.ResumeTiming();
    }
    panel->charts.ListClick(tickedRows());
    panel->refreshed();
  }
  if (!panel->everySeriesDrawn()) state.SkipWithError("a series was drawn without points");
  state.counters["rows"] = static_cast<double>(kSeries) * kRowsPerSeries * days;
  state.counters["points"] = static_cast<double>(panel->drawnPoints());
}

void BM_LiveTick(benchmark::State& state) {
  ArchiveTrendQuery query(chartArchive().archive());
  ChartPanel panel(query, 1);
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

// The 30 series' rows of the day through the reader the charts use, one after the other.
void BM_ArchiveReadsOnly(benchmark::State& state, ArchiveOf archiveOf) {
  ChartArchive* archive = archiveOf(state);
  if (!archive) return;
  ArchiveTrendQuery query(archive->archive());
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    std::vector<TrendRow> read;
    for (const TickedRow& row : tickedRows()) {
      const TrendItemRange range{row.rowKey.left(6), wallMsecsOf(kNow.addSecs(-86400)), false, wallMsecsOf(kNow)};
      if (!query.readItem(query.settings(), range, read)) state.SkipWithError("the archive could not be read");
      rows += read.size();
    }
  }
  if (rows != static_cast<std::size_t>(kSeries) * kRowsPerSeries)
    state.SkipWithError("not every row of the day was read");
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ChartsFromMemory(benchmark::State& state) {
  ArchiveTrendQuery archiveQuery(chartArchive().archive());
  RecordedQuery query(archiveQuery);
  ChartPanel panel(query, 1);
  // The rows come from the archive once, before the timing.
  panel.charts.ListClick(tickedRows());
  panel.refreshed();
  for (auto _ : state) {
    panel.charts.ListClick(tickedRows());
    panel.refreshed();
  }
}

BENCHMARK_CAPTURE(BM_FirstRefresh, dense, dense, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstRefresh, site_day, siteDay, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstRefresh, site_day_cold, siteDay, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstRefresh, site_week, siteWeek, 7, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstRefresh, site_week_cold, siteWeek, 7, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_LiveTick)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ArchiveReadsOnly, dense, dense)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ArchiveReadsOnly, site_day, siteDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ChartsFromMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return kvel::bench::runRegisteredBenchmarks(argc, argv);
}
