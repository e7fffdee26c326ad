/*
 * Walks a record file from an offset to an end, counting the rows of sound records and noting the
 * damaged stretches between them. scanRecords calls findRecord whenever the record at its position
 * is not whole. findRecord searches for the format's mark stem chunk by chunk and checks each
 * match with the format's reader. scanPastDamage chains the two to resume reading after a damaged
 * place.
 */
#include "core/RecordScan.h"

#include <QIODevice>

#include <algorithm>

namespace kvel {
namespace {

constexpr qint64 kSearchChunk = 1 << 16;
// Length of a whole mark; the stem searched for may be shorter.
constexpr qint64 kMarkBytes = 4;

}  // namespace

RecordScan scanRecords(QIODevice& device, const RecordFormat& format, std::int64_t from, std::int64_t end) {
  RecordScan scan;
  scan.soundEnd = from;
  std::int64_t at = from;
  while (at < end && device.seek(at)) {
    const RecordInfo record = format.read(device);
    if (record.numbered)
      scan.rowsAnnounced = std::max(scan.rowsAnnounced, record.firstRow + static_cast<std::uint64_t>(record.rows));
    if (record.bytes > 0 && at + record.bytes <= end) {
      scan.rows += record.rows;
      at += record.bytes;
      scan.soundEnd = at;
      continue;
    }
    const std::int64_t next = findRecord(device, format, at + 1, end);
    if (next < 0) break;
    scan.holes.push_back({at, next});
    scan.damagedBytes += next - at;
    at = next;
  }
  // Bytes between the last sound record and end count as damaged: with sound records ending at 40
  // and end 100, 60 are added.
  scan.damagedBytes += end - scan.soundEnd;
  return scan;
}

RecordResumption scanPastDamage(QIODevice& device, const RecordFormat& format, std::int64_t offset, std::int64_t end) {
  RecordResumption past;
  const std::int64_t next = findRecord(device, format, offset + 1, end);
  past.resumeAt = next < 0 ? end : next;
  past.rest = scanRecords(device, format, past.resumeAt, end);
  if (past.rest.soundEnd < end) past.rest.holes.push_back({past.rest.soundEnd, end});
  return past;
}

std::int64_t findRecord(QIODevice& device, const RecordFormat& format, std::int64_t from, std::int64_t end) {
  for (std::int64_t chunkStart = from; chunkStart < end; chunkStart += kSearchChunk) {
    // A little more, so that a mark across the chunk's end is seen whole.
    if (!device.seek(chunkStart)) return -1;
    // At most 65536 + 3 bytes, capped at end.
    const QByteArray chunk = device.read(std::min<std::int64_t>(kSearchChunk + kMarkBytes - 1, end - chunkStart));
    // Matches starting past the chunk are left to the next chunk, and a match needs room for a
    // whole mark.
    for (qsizetype at = chunk.indexOf(format.markStem); at >= 0 && at < kSearchChunk && at + kMarkBytes <= chunk.size();
         at = chunk.indexOf(format.markStem, at + 1)) {
      const std::int64_t candidate = chunkStart + at;
      if (!device.seek(candidate)) return -1;
      const RecordInfo record = format.read(device);
      if (record.bytes > 0 && candidate + record.bytes <= end) return candidate;
    }
  }
  return -1;
}

}  // namespace kvel
