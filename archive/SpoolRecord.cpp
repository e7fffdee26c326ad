/*
 * Encodes a transaction as a spool record and reads one back, in the numbered current form or the
 * unnumbered earlier one. readSpoolRecord checks the mark and size, then for the current form the
 * header and its checksum; readPayload then checks the payload's checksum and has decodePayload
 * walk it once just to count, and a second time to fill the transaction only after that walk
 * succeeds, so a damaged record adds no batches. spoolRecordFormat gives the record scan the
 * marks' common stem and a check-only read.
 */
#include "archive/SpoolRecord.h"

#include "core/SpoolBytes.h"

#include <QIODevice>

namespace kvel {
namespace {

using spool::checksum;
using spool::put;
using spool::take;

constexpr std::uint32_t kMark = 0x5253564Bu;         // "KVSR"
constexpr std::uint32_t kEarlierMark = 0x5053564Bu;  // "KVSP"
const QByteArray kMarkStem("KVS");
constexpr std::size_t kMarkBytes = 8;  // mark and size, common to both forms
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kSumBytes = 4;
// A row is its ID bytes followed by the value's 4 bytes.
constexpr std::size_t kRowBytes = sizeof(ArchiveRow::id) + 4;
// A batch header is the 8-byte time stamp and the 4-byte row count.
constexpr std::size_t kBatchHeaderBytes = 12;
// Far above one full-capacity transaction; a larger size is damage, not data.
constexpr std::uint32_t kMaxPayloadBytes = 64u << 20;

// Walks the payload; false when its counts do not fill it exactly.
bool decodePayload(const char* at, std::size_t size, ArchiveTransaction* transaction, std::int64_t& rows) {
  const char* const end = at + size;
  if (size < 4) return false;
  const std::uint32_t batches = take<std::uint32_t>(at);
  rows = 0;
  for (std::uint32_t b = 0; b < batches; ++b) {
    // Every take is preceded by a check of the bytes left, so a bad count never reads past the
    // payload.
    if (static_cast<std::size_t>(end - at) < kBatchHeaderBytes) return false;
    const std::int64_t wallMsecs = take<std::int64_t>(at);
    const std::uint32_t count = take<std::uint32_t>(at);
    // Dividing the bytes left rather than multiplying the count keeps a huge count from
    // overflowing the test.
    if (static_cast<std::size_t>(end - at) / kRowBytes < count) return false;
    rows += count;
    if (!transaction) {
      // With no transaction the rows are skipped and only counted.
      at += static_cast<std::size_t>(count) * kRowBytes;
      continue;
    }
    ArchiveBatch& batch = transaction->emplace_back();
    batch.wallMsecs = wallMsecs;
    batch.rows.resize(count);
    for (ArchiveRow& row : batch.rows) {
      std::memcpy(row.id, at, sizeof row.id);
      at += sizeof row.id;
      const std::uint32_t bits = take<std::uint32_t>(at);
      // The value is copied bit for bit, as encodePayload wrote it.
      std::memcpy(&row.value, &bits, sizeof row.value);
    }
  }
  // Bytes left over after the last batch also fail.
  return at == end;
}

QByteArray encodePayload(const ArchiveTransaction& transaction) {
  QByteArray payload;
  payload.reserve(
      static_cast<qsizetype>(4 + transaction.size() * kBatchHeaderBytes + rowCount(transaction) * kRowBytes));
  put<std::uint32_t>(payload, static_cast<std::uint32_t>(transaction.size()));
  for (const ArchiveBatch& batch : transaction) {
    put<std::int64_t>(payload, batch.wallMsecs);
    put<std::uint32_t>(payload, static_cast<std::uint32_t>(batch.rows.size()));
    for (const ArchiveRow& row : batch.rows) {
      payload.append(row.id, sizeof row.id);
      std::uint32_t bits;
      std::memcpy(&bits, &row.value, sizeof bits);
      put<std::uint32_t>(payload, bits);
    }
  }
  return payload;
}

// The payload and its checksum as they follow the header; the row count they give, or -1.
std::int64_t readPayload(QIODevice& device, std::uint32_t size, ArchiveTransaction* transaction) {
  // The payload and its checksum in one read; a short read, as at a record cut off at the file's
  // end, gives -1.
  const QByteArray payload = device.read(static_cast<qint64>(size) + static_cast<qint64>(kSumBytes));
  if (payload.size() != static_cast<qsizetype>(size + kSumBytes)) return -1;
  const char* sum = payload.constData() + size;
  if (take<std::uint32_t>(sum) != checksum(payload.constData(), size)) return -1;
  std::int64_t rows = 0;
  // The check pass runs without the transaction; only when it passes is the transaction filled.
  if (!decodePayload(payload.constData(), size, nullptr, rows)) return -1;
  if (transaction) decodePayload(payload.constData(), size, transaction, rows);
  return rows;
}

}  // namespace

QByteArray encodeSpoolRecord(const ArchiveTransaction& transaction, std::uint64_t firstRow) {
  const QByteArray payload = encodePayload(transaction);
  QByteArray record;
  record.reserve(static_cast<qsizetype>(kHeaderBytes + kSumBytes) + payload.size());
  put<std::uint32_t>(record, kMark);
  put<std::uint32_t>(record, static_cast<std::uint32_t>(payload.size()));
  put<std::uint64_t>(record, firstRow);
  put<std::uint32_t>(record, static_cast<std::uint32_t>(rowCount(transaction)));
  // The header's checksum covers the 20 bytes before it.
  put<std::uint32_t>(record, checksum(record.constData(), static_cast<std::size_t>(record.size())));
  record += payload;
  put<std::uint32_t>(record, checksum(payload.constData(), static_cast<std::size_t>(payload.size())));
  return record;
}

SpoolRecordInfo readSpoolRecord(QIODevice& device, ArchiveTransaction* transaction) {
  char header[kHeaderBytes];
  if (device.read(header, kMarkBytes) != static_cast<qint64>(kMarkBytes)) return {};
  const char* at = header;
  const std::uint32_t mark = take<std::uint32_t>(at);
  const std::uint32_t size = take<std::uint32_t>(at);
  // An oversized size is rejected before anything more is read.
  if (size > kMaxPayloadBytes) return {};
  SpoolRecordInfo info;
  // An earlier-form record has no header numbers: firstRow is left as it is and numbered stays
  // false.
  if (mark == kEarlierMark) {
    info.rows = readPayload(device, size, transaction);
    // The size is set only when the payload checks out.
    if (info.rows >= 0) info.bytes = static_cast<std::int64_t>(kMarkBytes + size + kSumBytes);
    return info;
  }
  if (mark != kMark) return {};
  if (device.read(header + kMarkBytes, kHeaderBytes - kMarkBytes) != static_cast<qint64>(kHeaderBytes - kMarkBytes))
    return {};
  info.firstRow = take<std::uint64_t>(at);
  info.rows = take<std::uint32_t>(at);
  // A header that fails its checksum gives nothing, not even its numbers.
  if (take<std::uint32_t>(at) != checksum(header, kHeaderBytes - kSumBytes)) return {};
  info.numbered = true;
  // When the header holds but the payload fails or counts other rows, firstRow and rows are still
  // returned without a size, so the rows lost are known.
  if (readPayload(device, size, transaction) == info.rows)
    info.bytes = static_cast<std::int64_t>(kHeaderBytes + size + kSumBytes);
  return info;
}

const RecordFormat& spoolRecordFormat() {
  // Built once on first use; the scan's read passes no transaction, so it only checks and counts.
  static const RecordFormat format{kMarkStem, [](QIODevice& device) { return readSpoolRecord(device, nullptr); }};
  return format;
}

}  // namespace kvel
