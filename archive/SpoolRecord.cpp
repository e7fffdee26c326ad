#include "archive/SpoolRecord.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace kvel {
namespace {

constexpr std::uint32_t kMagic = 0x5053564Bu;  // "KVSP"
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kRowBytes = sizeof(ArchiveRow::id) + 4;
constexpr std::size_t kBatchHeaderBytes = 12;
// Far above one full-capacity transaction; a larger size is damage, not data.
constexpr std::uint32_t kMaxPayloadBytes = 64u << 20;

std::uint32_t checksum(const char* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 16777619u;
  }
  return hash;
}

template <typename T>
void put(QByteArray& out, T value) {
  const T little = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

template <typename T>
T take(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return qFromLittleEndian(value);
}

// Walks the payload; false when its counts do not fill it exactly.
bool decodePayload(const char* at, std::size_t size, ArchiveTransaction* transaction, std::int64_t& rows) {
  const char* const end = at + size;
  if (size < 4) return false;
  const std::uint32_t batches = take<std::uint32_t>(at);
  rows = 0;
  for (std::uint32_t b = 0; b < batches; ++b) {
    if (static_cast<std::size_t>(end - at) < kBatchHeaderBytes) return false;
    const std::int64_t wallMsecs = take<std::int64_t>(at);
    const std::uint32_t count = take<std::uint32_t>(at);
    if (static_cast<std::size_t>(end - at) / kRowBytes < count) return false;
    rows += count;
    if (!transaction) {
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
      std::memcpy(&row.value, &bits, sizeof row.value);
    }
  }
  return at == end;
}

}  // namespace

QByteArray encodeSpoolRecord(const ArchiveTransaction& transaction) {
  QByteArray payload;
  payload.reserve(static_cast<qsizetype>(4 + transaction.size() * kBatchHeaderBytes + rowCount(transaction) * kRowBytes));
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
  QByteArray record;
  record.reserve(payload.size() + 12);
  put<std::uint32_t>(record, kMagic);
  put<std::uint32_t>(record, static_cast<std::uint32_t>(payload.size()));
  record += payload;
  put<std::uint32_t>(record, checksum(payload.constData(), static_cast<std::size_t>(payload.size())));
  return record;
}

SpoolRecordInfo readSpoolRecord(QIODevice& device, ArchiveTransaction* transaction) {
  char header[kHeaderBytes];
  if (device.read(header, sizeof header) != static_cast<qint64>(sizeof header)) return {};
  const char* at = header;
  if (take<std::uint32_t>(at) != kMagic) return {};
  const std::uint32_t size = take<std::uint32_t>(at);
  if (size > kMaxPayloadBytes) return {};
  const QByteArray payload = device.read(static_cast<qint64>(size) + 4);
  if (payload.size() != static_cast<qsizetype>(size) + 4) return {};
  const char* sum = payload.constData() + size;
  if (take<std::uint32_t>(sum) != checksum(payload.constData(), size)) return {};
  SpoolRecordInfo info;
  if (!decodePayload(payload.constData(), size, nullptr, info.rows)) return {};
  if (transaction) decodePayload(payload.constData(), size, transaction, info.rows);
  info.bytes = static_cast<std::int64_t>(kHeaderBytes) + size + 4;
  return info;
}

}  // namespace kvel
