// The publisher thread's own work at full capacity (10 lines × 128 gauges × 32 codes, every
// code changing at every answer): turning answers into DDATA, and a broker outage's spool
// filled and replayed as historical data. The broker and the network are not in it.

#include "acquisition/StoreFeed.h"
#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"
#include "mqtt/MessageSpool.h"
#include "mqtt/SparkplugSession.h"
#include "mqtt/SparkplugTopology.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kvel;

// Takes every message as sent, or keeps every record, as the benchmark asks.
class CountingSink final : public SparkplugSink {
 public:
  std::vector<QByteArray> kept;
  bool online = true;
  bool send(const QString&, const std::string& payload, const QByteArray&) override {
    bytes += payload.size();
    return online;
  }
  void keep(const QByteArray& record) override { kept.push_back(record); }
  std::size_t bytes = 0;
};

std::unique_ptr<Configuration> fullSite() {
  auto site = std::make_unique<Configuration>();
  for (int p = 0; p < kMaxPoints; ++p) {
    site->appendPoint(QStringLiteral("Линия %1").arg(p + 1), "/dev/null", 0.1f, 1);
    for (int d = 0; d < kMaxDevices; ++d)
      site->appendDevice(p, QStringLiteral("Резервуар %1").arg(d + 1), 0, static_cast<std::uint8_t>(d + 1),
                         0xFFFFFFFFu);
  }
  return site;
}

DeviceCatalog catalogOf32() {
  DeviceCatalog catalog;
  for (int code = 0; code < kParameterCodes; ++code)
    setFixedName(catalog.parameterDefs[code].name, QStringLiteral("Параметр %1").arg(code));
  return catalog;
}

StoreChange answer(int point, int device, int round) {
  StoreChange change;
  change.generation = 1;
  change.point = static_cast<std::int16_t>(point);
  change.device = static_cast<std::int16_t>(device);
  change.watched = 0xFFFFFFFFu;
  change.utcMs = 1'700'000'000'000 + round * 100;
  for (int code = 0; code < kParameterCodes; ++code) {
    change.values[code] = static_cast<float>(round) + code * 0.25f;
    change.qualities[code] = QualityGood;
  }
  return change;
}

struct BornSite {
  std::unique_ptr<Configuration> configuration = fullSite();
  DeviceCatalog catalog = catalogOf32();
  SparkplugSession session{QStringLiteral("Plant"), QStringLiteral("site1")};
  CountingSink sink;

  BornSite() {
    session.adopt(buildSparkplugTopology(*configuration, catalog, 1, 0), 0, {}, 1, sink);
    session.births(1, 0, {}, sink);
  }
};

// One answer of a gauge, every watched code changed: a live DDATA of 32 metrics.
void BM_LiveAnswers(benchmark::State& state) {
  BornSite site;
  int round = 1;
  std::int64_t answers = 0;
  for (auto _ : state) {
    for (int p = 0; p < kMaxPoints; ++p)
      site.session.apply(answer(p, static_cast<int>(answers % kMaxDevices), round), site.sink);
    answers += 1;
    if (answers % kMaxDevices == 0) ++round;
  }
  state.SetItemsProcessed(answers * kMaxPoints);
  state.counters["bytes_per_answer"] = static_cast<double>(site.sink.bytes) / static_cast<double>(answers * kMaxPoints);
}
BENCHMARK(BM_LiveAnswers);

// A minute of a full site's answers (100 a second) into the spool, then sent back as
// historical data; items are answers.
void BM_OutageSpooledAndReplayed(benchmark::State& state) {
  constexpr int kAnswers = 6000;
  std::int64_t replayed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BornSite site;
    site.sink.online = false;
    QTemporaryDir folder;
    MessageSpool spool(folder.path(), 1LL << 30);
    spool.open();
    state.ResumeTiming();
    for (int i = 0; i < kAnswers; ++i)
      site.session.apply(answer(i % kMaxPoints, (i / kMaxPoints) % kMaxDevices, i), site.sink);
    for (const QByteArray& record : site.sink.kept) spool.append(record);
    site.sink.online = true;
    site.session.births(1, 0, {}, site.sink);
    QByteArray record;
    bool skipped = false;
    while (spool.front(record) && site.session.replay(record, 0, site.sink, skipped)) {
      spool.pop();
      ++replayed;
    }
  }
  state.SetItemsProcessed(replayed);
}
BENCHMARK(BM_OutageSpooledAndReplayed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
