/*
 * A mutex-guarded ring of store changes: add overwrites the oldest slot once the ring is full and
 * stamps the current generation, and a cursor is simply the running count of changes added.
 */
#include "acquisition/StoreFeed.h"

#include <algorithm>

namespace kvel {

// A capacity of 0 becomes 1, so the slot modulo never divides by zero.
StoreFeed::StoreFeed(std::size_t capacity) : m_ring(std::max<std::size_t>(capacity, 1)) {}

void StoreFeed::startGeneration() {
  std::lock_guard lock(m_mutex);
  ++m_generation;
}

std::uint64_t StoreFeed::generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

void StoreFeed::add(const StoreChange& change) {
  std::lock_guard lock(m_mutex);
  StoreChange& slot = m_ring[m_added % m_ring.size()];
  slot = change;
  slot.generation = m_generation;
  ++m_added;
}

StoreFeed::Cursor StoreFeed::cursorAtEnd() const {
  std::lock_guard lock(m_mutex);
  Cursor cursor;
  cursor.m_next = m_added;
  return cursor;
}

std::uint64_t StoreFeed::take(Cursor& cursor, std::vector<StoreChange>& out) const {
  std::lock_guard lock(m_mutex);
  // For example, with capacity 4, 10 changes added and a cursor at 3: the oldest kept is 6, 3 are
  // lost, changes 6 to 9 are appended and the cursor moves to 10.
  const std::uint64_t oldest = m_added > m_ring.size() ? m_added - m_ring.size() : 0;
  const std::uint64_t lost = cursor.m_next < oldest ? oldest - cursor.m_next : 0;
  for (std::uint64_t i = std::max(cursor.m_next, oldest); i < m_added; ++i) out.push_back(m_ring[i % m_ring.size()]);
  cursor.m_next = m_added;
  return lost;
}

}  // namespace kvel
