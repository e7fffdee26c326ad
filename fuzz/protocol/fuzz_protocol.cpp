// Random byte streams, cut into random receive events at random moments, through the line's
// receiver and decoding: every frame handed on is a whole one, no byte lands both in an accepted
// frame and among the discarded ones, and the store only ever holds good or untouched qualities.

#include "acquisition/FrameDecoder.h"
#include "acquisition/LineReceiver.h"
#include "acquisition/Protocol.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/ImmediateArchive.h"
#include "core/LogSink.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

using namespace kvel;

class FixedClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)); }
};

class CheckingArchive final : public ImmediateArchive {
 public:
  void beginResponse() override {
    if (m_open) std::abort();
    m_open = true;
  }
  void writeValue(int pointNumber, int deviceNumber, int code, float) override {
    if (!m_open || pointNumber != 0 || deviceNumber < 0 || deviceNumber >= kMaxDevices || code < 0 ||
        code >= kParameterCodes)
      std::abort();
  }
  void endResponse() override {
    if (!m_open) std::abort();
    m_open = false;
  }

 private:
  bool m_open = false;
};

// Devices at addresses 0 to 127, so most frames find one.
Configuration& configuration() {
  static const std::unique_ptr<Configuration> instance = [] {
    auto made = std::make_unique<Configuration>();
    made->appendPoint(u"fuzz", "ttyS0", 1.0f, 1);
    for (int address = 0; address < kMaxDevices; ++address)
      made->appendDevice(0, u"gauge", 0, static_cast<std::uint8_t>(address), 0xFFFFFFFFu);
    return made;
  }();
  return *instance;
}

class CheckingEvents final : public LineReceiver::Events {
 public:
  CheckingEvents(ConnectionPoint& point, const Clock& clock, LogSink& log, ImmediateArchive& archive)
      : m_point(point), m_clock(clock), m_log(log), m_archive(archive) {}

  void frameComplete(const std::uint8_t* frame, int length, bool checksumMatches) override {
    if (length < kFrameOverhead || length > kMaxFrameBytes || frame[0] != kFrameStart ||
        length != frame[2] + kFrameOverhead ||
        checksumMatches != (FrameChecksum(frame, static_cast<std::size_t>(length) - 1) == frame[length - 1]))
      std::abort();
    // A refused frame gives up only its start byte; the rest is searched again.
    if (!checksumMatches) return;
    m_bytesAccounted += static_cast<std::size_t>(length);
    DecodeFrame(m_point, frame, length, m_clock, m_log, &m_archive);
  }
  void bytesDiscarded(int count) override {
    if (count <= 0) std::abort();
    m_bytesAccounted += static_cast<std::size_t>(count);
  }
  std::size_t bytesAccounted() const { return m_bytesAccounted; }

 private:
  ConnectionPoint& m_point;
  const Clock& m_clock;
  LogSink& m_log;
  ImmediateArchive& m_archive;
  std::size_t m_bytesAccounted = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FixedClock clock;
  static NullLogSink log;
  static CheckingArchive archive;
  ConnectionPoint& point = configuration().points[0];
  for (Device& device : point.devices)
    std::fill(std::begin(device.qualities), std::end(device.qualities), std::int16_t{QualityNotConnected});

  LineReceiver receiver;
  CheckingEvents events(point, clock, log, archive);
  FuzzedDataProvider provider(data, size);
  std::int64_t nowMs = 0;
  std::size_t fed = 0;
  while (provider.remaining_bytes() > 0) {
    // Pauses on both sides of the receiver's inter-byte limit.
    nowMs += provider.ConsumeIntegralInRange<std::int64_t>(0, 2 * kInterByteGapMs);
    const auto cut = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::vector<std::uint8_t> event = provider.ConsumeBytes<std::uint8_t>(cut);
    receiver.feed(event.data(), event.size(), nowMs, events);
    fed += event.size();
    // Now and then the next request goes out, asking for some number of codes.
    if (provider.ConsumeBool())
      receiver.requestWritten(provider.ConsumeIntegralInRange<int>(0, 32) * kEntryBytes, events);
    if (events.bytesAccounted() > fed) std::abort();
  }
  for (const Device& device : point.devices) {
    for (std::int16_t quality : device.qualities) {
      if (quality != QualityGood && quality != QualityNotConnected) std::abort();
    }
  }
  return 0;
}
