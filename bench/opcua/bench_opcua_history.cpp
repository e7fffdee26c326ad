// History reads on an archive laid out as a full-capacity site writes it: 1,000 parameters a
// cycle, a cycle every 5 s for 24 hours (17,280,000 rows). Measured, warm and cold (the archive
// file dropped from the system's page cache with posix_fadvise(DONTNEED) and the reader on a
// fresh attachment, opened by a read of another item):
// - the charts' query of one item's day, from VALS as report tools read it and through the
//   reader the charts use;
// - node-opcua's client through the endpoint: one item's day raw (following continuation
//   points) and processed at one minute (1,440 Average values), and a trend of 100 items'
//   days raw in one request, followed to every item's last row.
// Every read is checked against the rows the loader wrote. The archive is built once (kept
// where KVEL_BENCH_ARCHIVES says, shared with the charts' benchmark); the writer then copies it
// into the store by item.
#include "bench/archive/PopulatedArchive.h"
#include "tests/opcua/FakeItemServer.h"

#include "archive/ArchiveHistoryReader.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/ArchiveWriter.h"
#include "archive/SqlText.h"
#include "archive/TrendQuery.h"
#include "archive/WallTime.h"
#include "bench/common/BenchFigures.h"
#include "bench/common/BenchMain.h"
#include "config/Configuration.h"
#include "core/LogSink.h"
#include "opc/ua/endpoint/UaEndpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace kvel {
namespace {

const QString kNodeDir = QStringLiteral(KVEL_OPCUA_BENCH_NODE_DIR);
const bench::ArchiveShape& kShape = bench::kSiteDay;
// Parameter 300 of the loader: point 0, device 9, code 12.
constexpr int kParameter = 300;
// A trend's items: every tenth parameter, so that they lie on many devices.
constexpr int kTrendItems = 100;
constexpr int kTrendStride = 10;
constexpr int kRuns = 5;
constexpr int kColdRuns = 3;

QString idOfParameter(int k) { return archiveId(k / 4096, (k / 32) % 128, k % 32); }

// The loader's V of parameter k in a cycle.
double loadedValue(int k, int cycle) { return ((static_cast<qint64>(cycle) * kShape.parameters + k) % 997) * 0.25; }

QString archivePath(benchmark::State& state) {
  static QString failure;
  static const QString path = bench::keptArchive(bench::kSiteDayName, kShape, 3600, failure);
  if (path.isEmpty()) state.SkipWithError(failure.toStdString().c_str());
  return path;
}

ArchiveSettings settingsFor(const QString& path) {
  ArchiveSettings settings;
  settings.dbFileName = path;
  return settings;
}

// The archive's writer, connected, once it has copied VALS into the store by item: the charts
// read only while it is connected.
ArchiveWriter* connectedWriter(benchmark::State& state, const QString& path) {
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
    writer.waitUntilIdle();
  }
  if (writer.dbConnected()) return &writer;
  state.SkipWithError("the archive writer did not connect");
  return nullptr;
}

double medianOf(std::vector<double> values) { return bench::percentile(std::move(values), 0.5); }

// The day's rows of parameter k, exactly as loaded.
bool wholeDay(const std::vector<TrendRow>& rows, int k) {
  if (rows.size() != static_cast<std::size_t>(kShape.cycles)) return false;
  const std::int64_t first = wallMsecsOf(kShape.start);
  for (int cycle = 0; cycle < kShape.cycles; ++cycle) {
    const TrendRow& row = rows[static_cast<std::size_t>(cycle)];
    if (row.wallMsecs != first + std::int64_t{cycle} * kShape.periodMs || row.value != loadedValue(k, cycle))
      return false;
  }
  return true;
}

// One item's day for the charts, read by `read` on a query of its own; warm is the best of a
// few runs, cold the median of a few, each on a fresh attachment after the file was dropped.
void chartDay(benchmark::State& state, const std::function<bool(TrendQuery&, std::vector<TrendRow>&)>& read) {
  const QString path = archivePath(state);
  if (path.isEmpty()) return;
  ArchiveWriter* writer = connectedWriter(state, path);
  if (!writer) return;
  std::vector<TrendRow> rows;
  const auto timed = [&](TrendQuery& query) {
    QElapsedTimer timer;
    timer.start();
    const bool done = read(query, rows) && wholeDay(rows, kParameter);
    return done ? timer.nsecsElapsed() / 1e6 : -1.0;
  };
  std::vector<double> warm;
  std::vector<double> cold;
  for (auto _ : state) {
    ArchiveTrendQuery query(*writer);
    for (int run = 0; run < kRuns; ++run) warm.push_back(timed(query));
    for (int run = 0; run < kColdRuns; ++run) {
      ArchiveTrendQuery fresh(*writer);
      std::vector<TrendRow> other;
      fresh.readItem(fresh.settings(), {idOfParameter(kParameter + 1), 0, true, 1}, other);
      bench::dropFromPageCache(path);
      cold.push_back(timed(fresh));
    }
  }
  if (std::count(warm.begin(), warm.end(), -1.0) + std::count(cold.begin(), cold.end(), -1.0) > 0) {
    state.SkipWithError("the query did not read the day's rows as loaded");
    return;
  }
  state.counters["warm_ms"] = *std::min_element(warm.begin(), warm.end());
  state.counters["cold_ms"] = medianOf(cold);
  state.counters["rows"] = static_cast<double>(rows.size());
}

// Today's query of report tools and of the charts before the store by item: a select on VALS.
void ChartDayFromVals(benchmark::State& state) {
  chartDay(state, [](TrendQuery& query, std::vector<TrendRow>& rows) {
    const QString text =
        trendSelectSinceText(FormatDbTime(kShape.start), FormatDbTime(kShape.end()), idOfParameter(kParameter));
    return query.select(query.settings(), text, rows);
  });
}

// The reader the charts use: the store by item.
void ChartDayThroughReader(benchmark::State& state) {
  chartDay(state, [](TrendQuery& query, std::vector<TrendRow>& rows) {
    const TrendItemRange range{idOfParameter(kParameter), wallMsecsOf(kShape.start), true, wallMsecsOf(kShape.end())};
    return query.readItem(query.settings(), range, rows);
  });
}

// Runs the client to its end, making the archive cold whenever it asks; its last line.
QByteArray runClient(const QStringList& arguments, const std::function<void()>& makeCold) {
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(QStringLiteral("node"), arguments);
  QByteArray last;
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 900000) {
    if (client.canReadLine()) {
      const QByteArray line = client.readLine().trimmed();
      if (line == "need:cold") {
        makeCold();
        client.write("done:cold\n");
      } else if (!line.isEmpty()) {
        last = line;
      }
    } else if (client.state() == QProcess::NotRunning) {
      break;
    } else {
      client.waitForReadyRead(1000);
    }
  }
  if (client.state() != QProcess::NotRunning) {
    client.kill();
    client.waitForFinished();
    return {};
  }
  return client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0 ? last : QByteArray();
}

// node-opcua's client through the endpoint.
void HistoryRead(benchmark::State& state) {
  const QString path = archivePath(state);
  if (path.isEmpty() || !connectedWriter(state, path)) return;
  std::vector<QString> itemIds;
  std::vector<QString> ids;
  QJsonArray trend;
  for (int n = 0; n < kTrendItems; ++n) {
    const int k = n == 0 ? kParameter : (n * kTrendStride + 3) % kShape.parameters;
    itemIds.push_back(QStringLiteral("COM1(Котельная).ДУ(Уровнемер №%1).Уровень").arg(n + 1));
    ids.push_back(idOfParameter(k));
    trend.append(QJsonObject{{"node", QStringLiteral("ns=1;s=") + itemIds.back()}, {"parameter", k}});
  }
  test::FakeItemServer items(itemIds);
  ArchiveHistoryReader reader;
  reader.setSettings(settingsFor(path));
  ua::UaEndpointSettings settings;
  settings.port = 0;
  settings.history.archive = &reader;
  settings.history.archiveIdOfItem = [&ids](std::uint32_t number) {
    return number < ids.size() ? ids[number] : QString();
  };
  SystemClock clock;
  NullLogSink log;
  ua::UaEndpoint endpoint(items, clock, log, settings);
  if (!endpoint.start()) {
    state.SkipWithError("no port");
    return;
  }
  // Between two reads of the client: no read runs, the reader is the bench's for a moment.
  const auto makeCold = [&] {
    reader.setSettings(settingsFor(path));
    std::vector<HistorySample> other;
    const std::int64_t far = kShape.start.toMSecsSinceEpoch() - 86400000;
    reader.readRows(idOfParameter(kParameter + 1), {far, true, far + 1, false}, false, 1, other);
    bench::dropFromPageCache(path);
  };
  const QJsonObject setup{
      {"trend", trend},
      {"parameters", kShape.parameters},
      {"startMs", double(kShape.start.toMSecsSinceEpoch())},
      {"stepMs", kShape.periodMs},
      {"cycles", kShape.cycles},
      {"intervalMs", 60000},
      {"runs", kRuns},
      {"coldRuns", kColdRuns},
  };
  QJsonObject figures;
  for (auto _ : state) {
    const QByteArray last = runClient({kNodeDir + QStringLiteral("/history.js"), endpoint.endpointUrl(),
                                       QString::fromUtf8(QJsonDocument(setup).toJson(QJsonDocument::Compact))},
                                      makeCold);
    if (last.isEmpty()) {
      state.SkipWithError(
          "the node-opcua client failed or found rows not as loaded (npm ci --prefix bench/opcua/node?)");
      return;
    }
    figures = QJsonDocument::fromJson(last).object();
  }
  for (auto it = figures.begin(); it != figures.end(); ++it)
    state.counters[it.key().toStdString()] = it.value().toDouble();
}

BENCHMARK(ChartDayFromVals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChartDayThroughReader)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HistoryRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return kvel::bench::runRegisteredBenchmarks(argc, argv);
}
