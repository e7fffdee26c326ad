/*
 * Helpers for archive rows. They count the rows of a transaction, build the six-character item id
 * from point, device and code numbers, and take a single time-stamped snapshot of the watched
 * values.
 */
#include "archive/ArchiveBatch.h"

#include "config/Configuration.h"

namespace kvel {

std::size_t rowCount(const ArchiveTransaction& transaction) {
  std::size_t count = 0;
  for (const ArchiveBatch& batch : transaction) count += batch.rows.size();
  return count;
}

// Each number becomes two uppercase hex digits of its low byte, and higher bits are dropped.
// Example: point 1, device 10, code 3 gives "010A03". All six chars are written, with no
// terminator.
void fillArchiveId(char (&id)[6], int pointNumber, int deviceNumber, int code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int bytes[3] = {pointNumber, deviceNumber, code};
  for (int i = 0; i < 3; ++i) {
    id[2 * i] = kDigits[(bytes[i] >> 4) & 0x0F];
    id[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
}

ArchiveBatch watchedSnapshot(const Configuration& configuration, std::int64_t wallMsecs) {
  ArchiveBatch batch;
  batch.wallMsecs = wallMsecs;
  // Every row gets the same wallMsecs and the device's current value for that code.
  forEachWatched(configuration, [&batch](const ConnectionPoint& point, const Device& device, int code) {
    ArchiveRow row;
    fillArchiveId(row.id, point.number, device.number, code);
    row.value = device.values[code];
    batch.rows.push_back(row);
  });
  return batch;
}

}  // namespace kvel
