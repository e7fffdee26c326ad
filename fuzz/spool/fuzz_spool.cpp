// A spool segment file as a damaged disk or a careless hand may leave it: the scan never
// reads past the end, and the head, walking the sound records and jumping the holes the scan
// found, reads back exactly the rows the scan counted.
#include "archive/SpoolRecord.h"
#include "archive/SpoolScan.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace kvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  const auto end = static_cast<std::int64_t>(bytes.size());
  const SpoolSegmentScan scan = scanSpoolSegment(device, 0, end);
  if (scan.soundEnd > end || scan.damagedBytes < 0 || scan.damagedBytes > end) std::abort();

  std::int64_t at = 0;
  std::int64_t rows = 0;
  std::size_t hole = 0;
  while (at < scan.soundEnd) {
    if (hole < scan.holes.size() && scan.holes[hole].offset == at) {
      if (scan.holes[hole].end <= at) std::abort();
      at = scan.holes[hole++].end;
      continue;
    }
    ArchiveTransaction transaction;
    if (!device.seek(at)) std::abort();
    const SpoolRecordInfo record = readSpoolRecord(device, &transaction);
    if (record.bytes <= 0 || static_cast<std::int64_t>(rowCount(transaction)) != record.rows) std::abort();
    rows += record.rows;
    at += record.bytes;
  }
  if (at != scan.soundEnd || rows != scan.rows || hole != scan.holes.size()) std::abort();
  return 0;
}
