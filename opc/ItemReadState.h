#pragma once

#include "config/Configuration.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kvel {

// The store as client reads see it, by item number: a copy taken on the main thread, so that
// client threads never read the records the main thread clears, moves and renumbers.
class ItemReadState {
 public:
  struct Entry {
    float value = NoValue;
    std::int16_t quality = QualityNotConnected;
    bool watched = false;  // a watched parameter holds this item number
  };

  // Main thread; holds the lock only to put the copy in, and answers it. A number that two
  // records claim belongs to the first in build order.
  std::vector<Entry> refresh(const Configuration& configuration, std::size_t itemCount);
  // Any thread.
  std::vector<Entry> snapshot() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

}  // namespace kvel
