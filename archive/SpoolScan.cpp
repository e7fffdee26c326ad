#include "archive/SpoolScan.h"

#include "archive/SpoolRecord.h"

#include <QIODevice>

#include <algorithm>

namespace kvel {

SpoolSegmentScan scanSpoolSegment(QIODevice& device, std::int64_t from, std::int64_t end) {
  SpoolSegmentScan scan;
  scan.soundEnd = from;
  std::int64_t at = from;
  while (at < end && device.seek(at)) {
    const SpoolRecordInfo record = readSpoolRecord(device, nullptr);
    if (record.numbered) scan.rowsAnnounced = std::max(scan.rowsAnnounced, record.firstRow + static_cast<std::uint64_t>(record.rows));
    if (record.bytes > 0 && at + record.bytes <= end) {
      scan.rows += record.rows;
      at += record.bytes;
      scan.soundEnd = at;
      continue;
    }
    const std::int64_t next = findSpoolRecord(device, at + 1, end);
    if (next < 0) break;
    scan.holes.push_back({at, next});
    scan.damagedBytes += next - at;
    at = next;
  }
  scan.damagedBytes += end - scan.soundEnd;
  return scan;
}

}  // namespace kvel
