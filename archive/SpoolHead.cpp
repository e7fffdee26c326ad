/*
 * Writes and reads the spool's head: 40 bytes of mark, segment, offset, head row, next row, and a
 * checksum over the 36 before it. Decoding tells four cases apart by size and checks: no bytes,
 * the 16-byte earlier form of segment and offset, a current head whose mark and checksum hold, and
 * damage.
 */
#include "archive/SpoolHead.h"

#include "core/SpoolBytes.h"

namespace kvel {
namespace {

using spool::checksum;
using spool::put;
using spool::take;

constexpr std::uint32_t kMark = 0x4853564Bu;  // "KVSH"
constexpr qsizetype kHeadBytes = 40;
constexpr qsizetype kEarlierHeadBytes = 16;
// All bits set stands for an unknown head row, which the optional cannot carry in the bytes.
constexpr std::uint64_t kUnknownRow = ~std::uint64_t{0};

}  // namespace

QByteArray encodeSpoolHead(const SpoolHead& head) {
  QByteArray bytes;
  bytes.reserve(kHeadBytes);
  put<std::uint32_t>(bytes, kMark);
  put<std::uint64_t>(bytes, head.segment);
  put<std::int64_t>(bytes, head.offset);
  put<std::uint64_t>(bytes, head.headRow.value_or(kUnknownRow));
  put<std::uint64_t>(bytes, head.nextRow);
  put<std::uint32_t>(bytes, checksum(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return bytes;
}

SpoolHead decodeSpoolHead(const QByteArray& bytes) {
  SpoolHead head;
  const char* at = bytes.constData();
  // No bytes leave the head Absent.
  if (bytes.isEmpty()) return head;
  if (bytes.size() == kEarlierHeadBytes) {
    head.form = SpoolHead::Form::Earlier;
    head.segment = take<std::uint64_t>(at);
    head.offset = take<std::int64_t>(at);
    return head;
  }
  // Set before the checks so each early return reports damage.
  head.form = SpoolHead::Form::Damaged;
  if (bytes.size() != kHeadBytes || take<std::uint32_t>(at) != kMark) return head;
  head.segment = take<std::uint64_t>(at);
  head.offset = take<std::int64_t>(at);
  const std::uint64_t headRow = take<std::uint64_t>(at);
  if (headRow != kUnknownRow) head.headRow = headRow;
  head.nextRow = take<std::uint64_t>(at);
  // A negative offset counts as damage even when the checksum holds.
  if (take<std::uint32_t>(at) == checksum(bytes.constData(), kHeadBytes - 4) && head.offset >= 0) {
    head.form = SpoolHead::Form::Current;
    return head;
  }
  // A fresh head, so fields read before a failed check do not reach the caller.
  SpoolHead damaged;
  damaged.form = SpoolHead::Form::Damaged;
  return damaged;
}

}  // namespace kvel
