#pragma once

#include "archive/ArchiveBatch.h"
#include "core/RecordScan.h"

#include <QByteArray>

#include <cstdint>

class QIODevice;

namespace kvel {

// One transaction as the spool files hold it, all little-endian: a header (a mark, the
// payload's size, the number of its first row among all rows the spool ever took, its row
// count, and a checksum of these), the payload (batches: time stamp, row count, rows of ID and
// value), and a checksum of the payload. The mark and the header's checksum let a reader find
// the next record after damage; the row numbers tell how many rows the damage cost. Records
// of the earlier form (mark, size, payload, checksum) are still read; they carry no numbers.
QByteArray encodeSpoolRecord(const ArchiveTransaction& transaction, std::uint64_t firstRow);

using SpoolRecordInfo = RecordInfo;

// Reads the record at the device's position; with a null transaction only its checks are
// made and its rows counted.
SpoolRecordInfo readSpoolRecord(QIODevice& device, ArchiveTransaction* transaction);

// The records' marks and their checks, for the scan that finds them after damage.
const RecordFormat& spoolRecordFormat();

}  // namespace kvel
