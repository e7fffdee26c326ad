// One item's 24 hours at 5 s (17,280 rows) in an archive of 10 million rows with the (ID, DT)
// index: the chart query of the interval, and node-opcua's client reading the same interval
// through the endpoint raw and processed at one minute (1,440 values), each timed to the last
// value. The archive is built once in a temporary folder; a build projected to take more than
// 30 minutes is not carried on.
#include "bench/archive/PopulatedArchive.h"
#include "tests/opcua/FakeItemServer.h"

#include "archive/ArchiveHistoryReader.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/ArchiveWriter.h"
#include "archive/SqlText.h"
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

// The charts' query of the day, through the archive's read transaction; the best of a few.
void ChartQuery(benchmark::State& state) {
  const QString path = archivePath(state);
  if (path.isEmpty()) return;
  const Configuration configuration;
  SystemClock clock;
  NullLogSink log;
  ArchiveWriter archive(configuration, clock, log);
  archive.setSettings(settingsFor(path));
  ArchiveTrendQuery query(archive);
  const QString sql = trendSelectSinceText(FormatDbTime(kShape.start), FormatDbTime(kShape.end()), kArchiveId);
  std::vector<TrendRow> rows;
  double bestMs = 1e18;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      QElapsedTimer timer;
      timer.start();
      query.select(archive.settings(), sql, rows);
      bestMs = std::min(bestMs, timer.nsecsElapsed() / 1e6);
    }
  }
  state.counters["best_ms"] = bestMs;
  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["us_per_row"] = rows.empty() ? 0.0 : bestMs * 1000.0 / static_cast<double>(rows.size());
}

// node-opcua's client through the endpoint: raw and processed at one minute.
void HistoryRead(benchmark::State& state) {
  const QString path = archivePath(state);
  if (path.isEmpty()) return;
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

BENCHMARK(ChartQuery)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
