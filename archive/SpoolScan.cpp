/*
 * Scans a segment's byte range for spool records by their marks and checks.
 */
#include "archive/SpoolScan.h"

#include "archive/SpoolRecord.h"

namespace kvel {

SpoolSegmentScan scanSpoolSegment(QIODevice& device, std::int64_t from, std::int64_t end) {
  return scanRecords(device, spoolRecordFormat(), from, end);
}

}  // namespace kvel
