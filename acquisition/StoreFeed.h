#pragma once

#include "config/Limits.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kvel {

// What the store took for one device at once: an accepted answer, or the device marked as not
// answering. It carries every code's value and quality as they stand after the change, so a
// reader needs nothing else of the store.
struct StoreChange {
  std::uint64_t generation = 0;  // StoreFeed::startGeneration() count when it happened
  std::int16_t point = 0;        // index in the configuration
  std::int16_t device = 0;       // index in its point
  std::uint32_t watched = 0;     // the device's paramMask
  std::int64_t utcMs = 0;        // when the store took it
  float values[kParameterCodes] = {};
  std::int16_t qualities[kParameterCodes] = {};
};

// The one feed of the store's changes. The thread of the store adds; readers on their own
// threads take at their own pace through a cursor each. The feed keeps the last `capacity`
// changes and never waits for a reader: one that falls further behind loses the oldest and is
// told how many.
class StoreFeed {
 public:
  class Cursor {
    friend class StoreFeed;
    std::uint64_t m_next = 0;
  };

  explicit StoreFeed(std::size_t capacity);

  // Polling has started afresh: what follows belongs to a new configuration or a reset store.
  void startGeneration();
  std::uint64_t generation() const;

  void add(const StoreChange& change);

  // A cursor at the end: it sees what is added from now on.
  Cursor cursorAtEnd() const;
  // Appends what was added since the cursor to `out` and moves the cursor past it; returns how
  // many changes were lost because the reader fell behind.
  std::uint64_t take(Cursor& cursor, std::vector<StoreChange>& out) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<StoreChange> m_ring;
  std::uint64_t m_added = 0;
  std::uint64_t m_generation = 0;
};

}  // namespace kvel
