#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvel {

// An archive row of one item: DT in ticks (FirebirdTime.h) and V as stored.
struct ItemRow {
  std::int64_t ticks = 0;
  double value = 0.0;
  bool operator==(const ItemRow&) const = default;
};

// A block holds up to this many rows of one item, all within this span of DT.
inline constexpr std::size_t kItemBlockRows = 64;
inline constexpr std::int64_t kItemBlockSpanTicks = 36000000;  // one hour

// A block's rows packed for its record: per row, the offset of DT from `firstTicks` (32-bit)
// and V (64-bit), little-endian, in the rows' order.
QByteArray packItemRows(const ItemRow* rows, std::size_t count, std::int64_t firstTicks);
// Appends the rows of a packed block; a length that is not whole rows gives none of the rest.
void unpackItemRows(QByteArrayView packed, std::int64_t firstTicks, std::vector<ItemRow>& rows);

}  // namespace kvel
