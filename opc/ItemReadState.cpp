/*
 * refresh builds the new entries without the lock and holds it only to swap them in, so snapshot
 * on other threads is blocked only briefly.
 */
#include "opc/ItemReadState.h"

namespace kvel {

std::vector<ItemReadState::Entry> ItemReadState::refresh(const Configuration& configuration, std::size_t itemCount) {
  std::vector<Entry> entries(itemCount);
  forEachWatched(configuration, [&](const ConnectionPoint&, const Device& device, int code) {
    const std::uint32_t number = device.itemNumbers[code];
    // Numbers at or past itemCount are skipped, and a number that is already filled keeps its
    // first claimant.
    if (number >= entries.size() || entries[number].watched) return;
    entries[number] = Entry{device.values[code], device.qualities[code], true};
  });
  std::lock_guard lock(m_mutex);
  m_entries = entries;
  return entries;
}

std::vector<ItemReadState::Entry> ItemReadState::snapshot() const {
  std::lock_guard lock(m_mutex);
  return m_entries;
}

}  // namespace kvel
