// Receive-path throughput: the line's receiver (frame assembly and checksum) and decoding over
// a line carrying full answers, corrupt answers, answers for nobody and noise, cut into receive
// events.

#include "acquisition/FrameDecoder.h"
#include "acquisition/LineReceiver.h"
#include "acquisition/Protocol.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/LogSink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kvel;

class FixedClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)); }
};

void appendAnswer(std::vector<std::uint8_t>& line, std::uint8_t address, bool corrupt) {
  const std::size_t start = line.size();
  line.insert(line.end(), {kFrameStart, address, 32 * kEntryBytes, kValuesCommand});
  for (std::uint8_t code = 0; code < 32; ++code) line.insert(line.end(), {code, 0x00, 0xCC, 0x41});
  const auto checksum = FrameChecksum(line.data() + start, line.size() - start);
  line.push_back(static_cast<std::uint8_t>(corrupt ? checksum + 1 : checksum));
}

// About 1 MB: of every ten frames seven are good, two corrupt, one from an unknown
// address, with a few noise bytes between some of them.
std::vector<std::uint8_t> makeLine() {
  std::mt19937 random(7);
  std::vector<std::uint8_t> line;
  for (int i = 0; line.size() < (1u << 20); ++i) {
    const int kind = i % 10;
    appendAnswer(line, static_cast<std::uint8_t>(kind == 9 ? 200 : 1 + random() % 64), kind == 7 || kind == 8);
    if (kind == 3) line.insert(line.end(), {0x00, 0xFF, 0x12});
  }
  return line;
}

class DecodingEvents final : public LineReceiver::Events {
 public:
  DecodingEvents(ConnectionPoint& point, const Clock& clock, LogSink& log)
      : m_point(point), m_clock(clock), m_log(log) {}
  void frameComplete(const std::uint8_t* frame, int length, bool checksumMatches) override {
    if (!checksumMatches) return;
    DecodeFrame(m_point, frame, length, m_clock, m_log, nullptr);
    ++decoded;
  }
  void bytesDiscarded(int) override {}

  std::size_t decoded = 0;

 private:
  ConnectionPoint& m_point;
  const Clock& m_clock;
  LogSink& m_log;
};

void BM_AssembleAndDecode(benchmark::State& state) {
  const auto eventBytes = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> line = makeLine();
  auto configuration = std::make_unique<Configuration>();
  configuration->appendPoint(u"bench", "ttyS0", 1.0f, 1);
  for (int address = 1; address <= 64; ++address)
    configuration->appendDevice(0, u"gauge", 0, static_cast<std::uint8_t>(address), 0xFFFFFFFFu);
  ConnectionPoint& point = configuration->points[0];
  FixedClock clock;
  NullLogSink log;
  LineReceiver receiver;
  DecodingEvents events(point, clock, log);
  for (auto _ : state) {
    for (std::size_t at = 0; at < line.size(); at += eventBytes) {
      const std::size_t count = std::min(eventBytes, line.size() - at);
      receiver.feed(line.data() + at, count, 0, events);
    }
    benchmark::DoNotOptimize(point.devices[0].values[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(events.decoded), benchmark::Counter::kIsRate);
}

// 64 bytes: a typical receive event at 19200 baud; 4096: a backlog read at once.
BENCHMARK(BM_AssembleAndDecode)->Arg(1)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
