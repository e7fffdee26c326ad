// Random byte streams, cut into random receive events, through frame assembly and
// decoding: the receive state must stay one the assembly can produce, and the store must
// only ever hold good or untouched qualities.

#include "acquisition/FrameDecoder.h"
#include "acquisition/ReceiveAssembly.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FixedClock clock;
  static NullLogSink log;
  static CheckingArchive archive;
  ConnectionPoint& point = configuration().points[0];
  ResetReceiveState(point);
  for (Device& device : point.devices)
    std::fill(std::begin(device.qualities), std::end(device.qualities), std::int16_t{QualityNotConnected});

  FuzzedDataProvider provider(data, size);
  while (provider.remaining_bytes() > 0) {
    const auto cut = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::vector<std::uint8_t> event = provider.ConsumeBytes<std::uint8_t>(cut);
    AssembleBytes(point, event.data(), event.size(), [&] {
      if (point.rxBuffer[0] != kFrameStart || point.rxCount != point.rxExpected || point.rxExpected > kMaxFrameBytes)
        std::abort();
      if (FrameChecksumMatches(point)) DecodeFrame(point, clock, log, &archive);
    });
    if (!ReceiveStateValid(point) || !ReceiveTailIsZero(point)) std::abort();
  }
  for (const Device& device : point.devices) {
    for (std::int16_t quality : device.qualities) {
      if (quality != QualityGood && quality != QualityNotConnected) std::abort();
    }
  }
  return 0;
}
