/*
 * Applies a received frame to the measurement store of a connection point. The frame's address
 * byte picks the device, and a values command copies each fixed-size entry into that device's
 * value, quality and read-time arrays. Each stored entry is also written to the optional archive,
 * bracketed by beginResponse and endResponse for the whole response.
 */
#include "acquisition/FrameDecoder.h"

#include "acquisition/Protocol.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/DateTimeValue.h"
#include "core/ImmediateArchive.h"
#include "core/LogSink.h"

#include <algorithm>
#include <exception>

namespace kvel {
namespace {

Device* findDevice(ConnectionPoint& point, std::uint8_t address) {
  // The count comes from the record and may exceed the array, so it is clamped; the first device
  // with a matching address wins.
  const int count = std::min<int>(point.deviceCount, kMaxDevices);
  for (int i = 0; i < count; ++i) {
    if (point.devices[i].address == address) return &point.devices[i];
  }
  return nullptr;
}

// The archive is a database underneath; whatever it throws must not reach the receive path.
template <class Call>
void guardArchive(LogSink& log, Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    if (log.isOn()) log.writeLine(QStringLiteral("Ошибка записи в архив: %1").arg(QString::fromUtf8(error.what())));
  } catch (...) {
    if (log.isOn()) log.writeLine(QStringLiteral("Ошибка записи в архив"));
  }
}

void storeValues(const ConnectionPoint& point, Device& device, const std::uint8_t* frame, int length,
                 const Clock& clock, LogSink& log, ImmediateArchive* archive) {
  // Any response for the device resets the miss count that the poll scheduler raises at each poll.
  device.missCount = 0;
  if (archive) guardArchive(log, [&] { archive->beginResponse(); });
  const double readTime = toDateTimeValue(clock.now());
  // Whole entries only, and never past the checksum byte.
  const int checksumAt = length - 1;
  // An entry is taken only when its last byte lies before the checksum at length - 1, so a
  // trailing partial entry is skipped.
  for (int offset = 4; offset + kEntryBytes <= checksumAt; offset += kEntryBytes) {
    const std::uint8_t code = frame[offset];
    // Codes past the arrays are skipped rather than used as an index.
    if (code >= kParameterCodes) continue;
    const float value = DecodeValue(frame + offset + 1);
    device.values[code] = value;
    device.qualities[code] = QualityGood;
    device.readTimes[code] = readTime;
    if (archive) guardArchive(log, [&] { archive->writeValue(point.number, device.number, code, value); });
  }
  if (archive) guardArchive(log, [&] { archive->endResponse(); });
}

}  // namespace

Device* DecodeFrame(ConnectionPoint& point, const std::uint8_t* frame, int length, const Clock& clock, LogSink& log,
                    ImmediateArchive* archive) {
  if (length < kFrameOverhead) return nullptr;
  Device* device = findDevice(point, frame[1]);
  if (!device) return nullptr;
  if (IsValuesCommand(frame[3])) storeValues(point, *device, frame, length, clock, log, archive);
  // Set for every command, so a device that answers a non-values command still counts as having
  // answered.
  device->answered = 1;
  return device;
}

}  // namespace kvel
