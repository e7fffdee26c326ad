// One item's 24 hours at 5 s (17,280 rows) in an archive of 10 million rows with the (ID, DT)
// index: the chart query of the interval from VALS and from the store by item, and node-opcua's client reading the same interval
// through the endpoint raw and processed at one minute (1,440 values), each timed to the last
// value. The archive is built once in a temporary folder; a build projected to take more than
// 30 minutes is not carried on.
#include "bench/archive/PopulatedArchive.h"
#include "tests/opcua/FakeItemServer.h"

#include "archive/ArchiveHistoryReader.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/ArchiveWriter.h"
#include "archive/SqlText.h"
#include "archive/WallTime.h"
#include "archive/TrendQuery.h"
#include "config/Configuration.h"
#include "core/LogSink.h"
#include "opc/ua/endpoint/UaEndpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace kvel {
namespace {

const QString kNodeDir = QStringLiteral(KVEL_OPCUA_BENCH_NODE_DIR);
// 579 parameters × 17,280 cycles: 10,005,120 rows, a day of each parameter.
const bench::ArchiveShape kShape{579, 17280};
// The loader's parameter 300: point 0, device 9, code 12.
const QString kArchiveId = archiveId(0, 9, 12);
constexpr int kRuns = 5;

// The archive, built at the first call; empty, with the benchmark skipped, when it could not be.
QString archivePath(benchmark::State& state) {
  static QTemporaryDir folder;
  static QString failure;
  static bool built = false;
  const QString path = folder.filePath(QStringLiteral("history.fdb"));
  if (!built) {
    built = true;
    failure = bench::loadArchive(path, kShape, 1800);
    if (failure.isEmpty()) failure = bench::finishArchive(path, {QStringLiteral("CREATE INDEX VALS_ID_DT ON VALS (ID, DT)")});
  }
  if (failure.isEmpty()) return path;
  state.SkipWithError(failure.toStdString().c_str());
  return {};
}

ArchiveSettings settingsFor(const QString& path) {
  ArchiveSettings settings;
  settings.dbFileName = path;
  return settings;
}

// The archive's writer, connected: the charts read only while it is. It copies the rows VALS
// holds into the store by item in the background.
ArchiveWriter& connectedWriter(const QString& path) {
  static const Configuration configuration;
  static SystemClock clock;
  static NullLogSink log;
  static QTemporaryDir spool;
  static ArchiveWriter writer(configuration, clock, log);
  if (!writer.dbConnected()) {
    writer.start(spool.path(), 64 << 20);
    writer.setSettings(settingsFor(path));
    writer.Connect();
    QElapsedTimer waited;
    waited.start();
    while (!writer.dbConnected() && waited.elapsed() < 60000) QThread::msleep(10);
  }
  return writer;
}

// The charts' query of the day, through the archive's read transaction; the best of a few. It
// counts only when it read the day's rows.
void chartQuery(benchmark::State& state, ArchiveWriter& writer) {
  ArchiveTrendQuery query(writer);
  const TrendItemRange range{kArchiveId, wallMsecsOf(kShape.start), true, wallMsecsOf(kShape.end())};
  std::vector<TrendRow> rows;
  double bestMs = 1e18;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      QElapsedTimer timer;
      timer.start();
      const bool read = query.readItem(writer.settings(), range, rows);
      bestMs = std::min(bestMs, timer.nsecsElapsed() / 1e6);
      if (!read || rows.size() != static_cast<std::size_t>(kShape.cycles)) {
        state.SkipWithError("the chart query did not read the day's rows");
        return;
      }
    }
  }
  state.counters["best_ms"] = bestMs;
  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["us_per_row"] = bestMs * 1000.0 / static_cast<double>(rows.size());
}

// Before the store by item holds the rows: from VALS.
void ChartQueryFromVals(benchmark::State& state) {
  const QString path = archivePath(state);
  if (path.isEmpty()) return;
  chartQuery(state, connectedWriter(path));
}

// Once the writer has copied VALS into the store by item.
void ChartQueryFromBlocks(benchmark::State& state) {
  const QString path = archivePath(state);
  if (path.isEmpty()) return;
  ArchiveWriter& writer = connectedWriter(path);
  writer.waitUntilIdle();
  chartQuery(state, writer);
}

// node-opcua's client through the endpoint: raw and processed at one minute.
void HistoryRead(benchmark::State& state) {
  const QString path = archivePath(state);
  if (path.isEmpty()) return;
  connectedWriter(path).waitUntilIdle();
  const QString itemId = QStringLiteral("COM1(Котельная).ДУ(Уровнемер №9).Уровень");
  test::FakeItemServer items({itemId});
  ArchiveHistoryReader reader;
  reader.setSettings(settingsFor(path));
  ua::UaEndpointSettings settings;
  settings.port = 0;
  settings.history.archive = &reader;
  settings.history.archiveIdOfItem = [](std::uint32_t) { return kArchiveId; };
  SystemClock clock;
  NullLogSink log;
  ua::UaEndpoint endpoint(items, clock, log, settings);
  if (!endpoint.start()) {
    state.SkipWithError("no port");
    return;
  }
  QJsonObject figures;
  for (auto _ : state) {
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral("node"),
                 {kNodeDir + QStringLiteral("/history.js"), endpoint.endpointUrl(), QStringLiteral("ns=1;s=") + itemId,
                  QString::number(kShape.start.toMSecsSinceEpoch()), QString::number(kShape.end().toMSecsSinceEpoch()),
                  QStringLiteral("60000"), QString::number(kRuns)});
    if (!client.waitForFinished(300000) || client.exitCode() != 0) {
      state.SkipWithError("the node-opcua client failed (npm ci --prefix bench/opcua/node?)");
      return;
    }
    figures = QJsonDocument::fromJson(client.readAllStandardOutput().trimmed().split('\n').last()).object();
  }
  const double rawMs = figures.value("rawMs").toDouble();
  const double rawValues = figures.value("rawValues").toDouble();
  state.counters["raw_best_ms"] = rawMs;
  state.counters["raw_values"] = rawValues;
  state.counters["raw_us_per_row"] = rawValues > 0 ? rawMs * 1000.0 / rawValues : 0.0;
  state.counters["processed_best_ms"] = figures.value("processedMs").toDouble();
  state.counters["processed_values"] = figures.value("processedValues").toDouble();
}

BENCHMARK(ChartQueryFromVals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChartQueryFromBlocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HistoryRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
