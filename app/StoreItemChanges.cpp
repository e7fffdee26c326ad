/*
 * Turns store changes into OPC item updates. follow, on the main thread, swaps in a table from
 * point and device to item numbers, together with the feed generation. takeItemUpdates, on the
 * endpoint's thread, reads the feed from its own cursor and maps each change through that table
 * under the same mutex.
 */
#include "app/StoreItemChanges.h"

#include "config/Configuration.h"
#include "opc/FileTime.h"

#include <algorithm>

namespace kvel {

StoreItemChanges::StoreItemChanges(const StoreFeed& feed) : m_feed(feed), m_cursor(feed.cursorAtEnd()) {}

void StoreItemChanges::follow(const Configuration& configuration, std::uint64_t generation) {
  // The table is built before the lock is taken, so the endpoint thread waits only for the swap
  // and not for the copy.
  std::vector<std::vector<ItemNumbers>> numbers(static_cast<std::size_t>(configuration.pointCount));
  for (int p = 0; p < configuration.pointCount; ++p) {
    const ConnectionPoint& point = configuration.points[p];
    for (int d = 0; d < point.deviceCount; ++d) {
      ItemNumbers& device = numbers[static_cast<std::size_t>(p)].emplace_back();
      std::copy(std::begin(point.devices[d].itemNumbers), std::end(point.devices[d].itemNumbers), device.begin());
    }
  }
  const std::lock_guard lock(m_mutex);
  m_generation = generation;
  m_numbers = std::move(numbers);
}

void StoreItemChanges::takeItemUpdates(std::vector<ItemUpdate>& out) {
  // Emptied first, so the loop below cannot see changes from an earlier pass.
  m_changes.clear();
  // A reader that fell behind lost the oldest changes; the next publication brings them.
  m_feed.take(m_cursor, m_changes);
  // Held for the whole loop, so follow cannot replace the table in the middle of one batch.
  const std::lock_guard lock(m_mutex);
  for (const StoreChange& change : m_changes) {
    const auto point = static_cast<std::size_t>(change.point);
    const auto device = static_cast<std::size_t>(change.device);
    // Changes from an earlier configuration, or whose point or device lies outside the current
    // table, are dropped.
    if (change.generation != m_generation || point >= m_numbers.size() || device >= m_numbers[point].size()) continue;
    const ItemNumbers& numbers = m_numbers[point][device];
    for (int code = 0; code < kParameterCodes; ++code) {
      // Bit `code` of watched selects that parameter: watched 0b101 gives codes 0 and 2, unless
      // their item number is NoItem.
      if (!(change.watched >> code & 1u) || numbers[static_cast<std::size_t>(code)] == NoItem) continue;
      out.push_back({0, numbers[static_cast<std::size_t>(code)], Variant::fromR4(change.values[code]),
                     static_cast<std::uint16_t>(change.qualities[code]), fileTimeFromUtcMSecs(change.utcMs)});
    }
  }
}

}  // namespace kvel
