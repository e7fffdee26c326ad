/*
 * Packs one item's rows into a block's byte record and unpacks them, twelve bytes per row in
 * little-endian order, so the layout does not depend on the host.
 */
#include "archive/ItemBlock.h"

#include <QtEndian>

#include <cstring>

namespace kvel {
namespace {
constexpr std::size_t kPackedRow = 12;
}  // namespace

QByteArray packItemRows(const ItemRow* rows, std::size_t count, std::int64_t firstTicks) {
  QByteArray packed(static_cast<qsizetype>(count * kPackedRow), Qt::Uninitialized);
  char* at = packed.data();
  for (std::size_t i = 0; i < count; ++i, at += kPackedRow) {
    // The offset is narrowed to 32 bits, which holds a block's rows when they lie within
    // kItemBlockSpanTicks of firstTicks. The double's bits are copied with memcpy and written as
    // an integer.
    qToLittleEndian(static_cast<std::int32_t>(rows[i].ticks - firstTicks), at);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rows[i].value, sizeof bits);
    qToLittleEndian(bits, at + 4);
  }
  return packed;
}

void unpackItemRows(QByteArrayView packed, std::int64_t firstTicks, std::vector<ItemRow>& rows) {
  const std::size_t count = static_cast<std::size_t>(packed.size()) / kPackedRow;
  const char* at = packed.data();
  const std::size_t first = rows.size();
  rows.resize(first + count);
  for (ItemRow* row = rows.data() + first; row != rows.data() + first + count; ++row, at += kPackedRow) {
    row->ticks = firstTicks + qFromLittleEndian<std::int32_t>(at);
    const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(at + 4);
    std::memcpy(&row->value, &bits, sizeof bits);
  }
}

}  // namespace kvel
