#pragma once

#include "archive/ArchiveBatch.h"

#include <QByteArray>

#include <cstdint>

class QIODevice;

namespace kvel {

// One transaction as the spool files hold it: a magic number, the payload's size, the payload
// (batches: time stamp, row count, rows of ID and value), and a checksum of the payload, all
// little-endian.
QByteArray encodeSpoolRecord(const ArchiveTransaction& transaction);

struct SpoolRecordInfo {
  std::int64_t bytes = 0;  // 0: no whole, sound record here
  std::int64_t rows = 0;
};

// Reads the record at the device's position; with a null transaction only its size and rows
// are checked and counted. A torn or damaged record gives bytes 0.
SpoolRecordInfo readSpoolRecord(QIODevice& device, ArchiveTransaction* transaction);

}  // namespace kvel
