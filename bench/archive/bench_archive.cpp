// The archive at full capacity (10 x 128 x 32 = 40,960 watched parameters): the write cycle on
// a fresh archive and on one holding 10 million rows, the chart query on the latter, and the
// purge of one day out of a week of rows at 5 s, for each choice of indexes.
// Big archives are built once per run in a temporary folder; a build projected to take more
// than five minutes is skipped unless the program is started with --long.

#include "PopulatedArchive.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveDepth.h"
#include "archive/ArchiveHistoryReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemRowReader.h"
#include "archive/SqlText.h"
#include "archive/WallTime.h"
#include "bench/common/BenchMain.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/LogSink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace kvel;
using bench::ArchiveShape;

int g_buildLimitSeconds = 300;

class SettableClock final : public Clock {
 public:
  QDateTime now() const override { return m_now; }
  QDateTime m_now;
};

struct IndexChoice {
  const char* name;
  QStringList statements;
};

const IndexChoice kIndexChoices[] = {
    {"ID_DT", {QStringLiteral("CREATE INDEX VALS_ID_DT ON VALS (ID, DT)")}},
    {"ID_DT+DT",
     {QStringLiteral("CREATE INDEX VALS_ID_DT ON VALS (ID, DT)"), QStringLiteral("CREATE INDEX VALS_DT ON VALS (DT)")}},
    {"DT", {QStringLiteral("CREATE INDEX VALS_DT ON VALS (DT)")}},
    {"none", {}},
};

ArchiveSettings settingsFor(const QString& path) {
  ArchiveSettings settings;
  settings.dbFileName = path;
  return settings;
}

QTemporaryDir& scratch() {
  static QTemporaryDir folder;
  return folder;
}

// An archive holding the rows of `shape` with the indexes of `choice`. The rows are loaded once
// per run and name; each choice gets a copy of them, made anew unless `reuse` allows the one
// made before.
QString prepared(const QString& name, const ArchiveShape& shape, const IndexChoice& choice, bool reuse, QString* why) {
  static std::map<QString, QString> failures;  // by file, empty when made
  const QString base = scratch().filePath(name + QStringLiteral(".fdb"));
  if (!failures.count(base)) failures[base] = bench::loadArchive(base, shape, g_buildLimitSeconds);
  const QString path =
      scratch().filePath(name + QLatin1Char('-') + QLatin1String(choice.name) + QStringLiteral(".fdb"));
  if (failures[base].isEmpty() && !(reuse && failures.count(path) && failures[path].isEmpty())) {
    QFile::remove(path);
    QFile::copy(base, path);
    failures[path] = bench::finishArchive(path, choice.statements);
  }
  *why = failures[base].isEmpty() ? failures[path] : failures[base];
  return path;
}

using bench::fullConfiguration;

ArchiveShape fullCapacity(int cycles) { return ArchiveShape{kMaxPoints * kMaxDevices * kParameterCodes, cycles}; }

// One write cycle at full capacity: the archive starts fresh (arg big = 0) or holding 10
// million rows (big = 1), with forced writes on (forced = 1, as created) or off.
void BM_WriteCycle(benchmark::State& state) {
  const IndexChoice& choice = kIndexChoices[state.range(0)];
  const bool big = state.range(1) != 0;
  const ArchiveShape shape = fullCapacity(big ? 245 : 0);
  QString why;
  const QString path = prepared(big ? QStringLiteral("big") : QStringLiteral("fresh"), shape, choice, false, &why);
  if (why.isEmpty() && state.range(2) == 0) why = bench::setForcedWrites(path, false);
  if (!why.isEmpty()) {
    state.SkipWithError(why.toStdString().c_str());
    return;
  }
  const auto configuration = fullConfiguration();
  SettableClock clock;
  clock.m_now = shape.end().addSecs(3600 * 24);
  NullLogSink log;
  ArchiveDatabase archive(log);
  archive.setSettings(settingsFor(path));
  // The cycles come after every row the archive holds: they go into the store by item at once.
  if (!archive.Connect(wallMsecsOf(shape.end()))) {
    state.SkipWithError("the archive does not open");
    return;
  }
  bool written = true;
  for (auto _ : state) {
    written = written && archive.write({watchedSnapshot(*configuration, wallMsecsOf(clock.m_now))}) ==
                             ArchiveDatabase::Written::Committed;
    clock.m_now = clock.m_now.addMSecs(5000);
  }
  if (!written) state.SkipWithError("a cycle failed");
  state.counters["rows/s"] = benchmark::Counter(40960.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteCycle)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {1, 0}})
    ->ArgNames({"index", "big", "forced"})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The chart query of 30 parameters over the last 15 minutes, on the archive of 10 million rows.
void BM_ChartQuery(benchmark::State& state) {
  const IndexChoice& choice = kIndexChoices[state.range(0)];
  const ArchiveShape shape = fullCapacity(245);
  QString why;
  const QString path = prepared(QStringLiteral("big"), shape, choice, true, &why);
  if (!why.isEmpty()) {
    state.SkipWithError(why.toStdString().c_str());
    return;
  }
  const auto configuration = fullConfiguration();
  SettableClock clock;
  FirebirdDatabase archive;
  archive.attach(path, settingsFor(path).dbUserName, settingsFor(path).dbPassword);
  std::vector<ArchiveSample> rows;
  const QString from = FormatDbTime(shape.end().addSecs(-15 * 60));
  const QString to = FormatDbTime(shape.end());
  std::size_t fetched = 0;
  for (auto _ : state) {
    for (int slot = 0; slot < 30; ++slot) {
      const QString id = archiveId(slot % kMaxPoints, slot * 4, 1 + slot % 3);
      rows.clear();
      archive.start(FirebirdDatabase::Transaction::TR);
      archive.select(FirebirdDatabase::Transaction::TR,
                     (QStringLiteral("SELECT * FROM VALS WHERE DT > '") + from + QStringLiteral("' AND DT < '") + to +
                      QStringLiteral("' AND ID = '") + id + QStringLiteral("';"))
                         .toLatin1(),
                     rows);
      archive.commit(FirebirdDatabase::Transaction::TR);
      fetched += rows.size();
    }
  }
  state.counters["rows/query"] = static_cast<double>(fetched) / (30.0 * state.iterations());
}
BENCHMARK(BM_ChartQuery)
    ->DenseRange(0, 3)
    ->ArgName("index")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The purge of the oldest day out of a week of rows at 5 s: depth "неделя", eight days after
// the first row. Arg 1 is the number of parameters.
void BM_PurgeOneDayOfAWeek(benchmark::State& state) {
  const IndexChoice& choice = kIndexChoices[state.range(0)];
  const int parameters = static_cast<int>(state.range(1));
  const ArchiveShape shape{parameters, 7 * 24 * 720};
  QString why;
  const QString path = prepared(QStringLiteral("week-%1").arg(parameters), shape, choice, false, &why);
  if (!why.isEmpty()) {
    state.SkipWithError(why.toStdString().c_str());
    return;
  }
  const auto configuration = std::make_unique<Configuration>();
  SettableClock clock;
  clock.m_now = shape.start.addDays(8);
  NullLogSink log;
  ArchiveDatabase archive(log);
  archive.setSettings(settingsFor(path));
  archive.Connect();
  const QDateTime cutoff = purgeCutoff(clock.m_now, 2);
  const QByteArray purge = deleteStatement(cutoff).toLatin1();
  bool purged = true;
  for (auto _ : state) purged = purged && archive.purge(purge, wallMsecsOf(cutoff));
  if (!purged) state.SkipWithError("the purge failed");
  archive.Disconnect();
  QFile::remove(path);
  state.counters["rows deleted"] = 24.0 * 720 * parameters;
}
// What a write tick costs the main thread now: the snapshot of every watched value at full
// capacity and its hand-over to the writer, which spools it (no archive) without holding it up.
void BM_WriteTickOnTheMainThread(benchmark::State& state) {
  const auto configuration = fullConfiguration();
  SettableClock clock;
  NullLogSink log;
  QTemporaryDir folder;
  ArchiveWriter writer(*configuration, clock, log);
  writer.start(folder.filePath(QStringLiteral("spool")), 256 << 20);
  for (auto _ : state) {
    writer.DBWriteTimer();
    state.PauseTiming();
    writer.waitUntilIdle();
    state.ResumeTiming();
  }
  writer.stop();
}
BENCHMARK(BM_WriteTickOnTheMainThread)->Iterations(50)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One parameter's day at 5 s (17,280 rows) among 300 parameters.
const ArchiveShape kItemShape{300, 17280};
const QString kItemId = archiveId(0, 150 / 32, 150 % 32);  // parameter 150

// The archive of kItemShape; with `filled`, once the archive writer has copied VALS into the
// store by item, with the rate of the copying. Empty with the benchmark skipped when it failed.
QString itemArchive(benchmark::State& state, bool filled) {
  QString why;
  const QString path = prepared(QStringLiteral("items"), kItemShape, kIndexChoices[1], true, &why);
  static double fillRowsPerSecond = 0.0;
  if (why.isEmpty() && filled && fillRowsPerSecond == 0.0) {
    NullLogSink log;
    ArchiveDatabase archive(log);
    archive.setSettings(settingsFor(path));
    QElapsedTimer filling;
    filling.start();
    bool done = archive.Connect(wallMsecsOf(kItemShape.end()));
    while (done && archive.fillPending()) done = archive.fill();
    if (!done) why = QStringLiteral("the store could not be filled");
    fillRowsPerSecond = static_cast<double>(kItemShape.rows()) * 1000.0 / static_cast<double>(filling.elapsed());
  }
  if (!why.isEmpty()) {
    state.SkipWithError(why.toStdString().c_str());
    return {};
  }
  if (filled) state.counters["fill_rows_per_s"] = fillRowsPerSecond;
  return path;
}

// The day as the charts read it: from VALS (arg 0) and from the blocks (arg 1). Warm: the best
// of the iterations.
void BM_ItemDay(benchmark::State& state) {
  const QString path = itemArchive(state, state.range(0) == 1);
  if (path.isEmpty()) return;
  FirebirdDatabase reader;
  reader.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  std::vector<ItemRow> rows;
  double bestMs = 1e18;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    reader.start(FirebirdDatabase::Transaction::TR);
    readItemRows(reader, FirebirdDatabase::Transaction::TR, kItemId.toLatin1(),
                 wallMsecsOf(kItemShape.start) * kTicksPerMs, wallMsecsOf(kItemShape.end()) * kTicksPerMs, rows);
    reader.commit(FirebirdDatabase::Transaction::TR);
    bestMs = std::min(bestMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  if (rows.size() != static_cast<std::size_t>(kItemShape.cycles)) state.SkipWithError("the day's rows were not read");
  state.counters["best_ms"] = bestMs;
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_ItemDay)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The day's minute averages as a history read asks them, from the blocks.
void BM_ItemDayMinuteAverages(benchmark::State& state) {
  const QString path = itemArchive(state, true);
  if (path.isEmpty()) return;
  ArchiveHistoryReader reader;
  reader.setSettings(settingsFor(path));
  const std::int64_t from = kItemShape.start.toMSecsSinceEpoch();
  const std::int64_t to = kItemShape.end().toMSecsSinceEpoch();
  std::vector<HistoryInterval> intervals;
  double bestMs = 1e18;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (reader.readIntervals(kItemId, from, to, 60000, HistoryAggregate::Average, intervals) != HistoryOutcome::Ok)
      state.SkipWithError("the read failed");
    bestMs = std::min(bestMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  if (intervals.size() != 1440) state.SkipWithError("not every minute was read");
  state.counters["best_ms"] = bestMs;
}
BENCHMARK(BM_ItemDayMinuteAverages)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_PurgeOneDayOfAWeek)
    ->ArgsProduct({{0, 1, 2, 3}, {100, 1000}})
    ->ArgNames({"index", "parameters"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) g_buildLimitSeconds = 3600;
  }
  return kvel::bench::runRegisteredBenchmarks(argc, argv);
}
