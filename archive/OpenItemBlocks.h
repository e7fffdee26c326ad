#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/ItemBlock.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kvel {

// The writer's blocks being filled, one per item, and those closed since they were last taken.
// A block closes when it is full, when a row would widen it past its span, or when its first
// row has grown older than the span. Items' first blocks after clear() close at staggered
// sizes, so that a write cycle closes a 64th of the items' blocks rather than all at once,
// those of neighbouring IDs together.
class OpenItemBlocks {
 public:
  struct Closed {
    char id[6];
    std::vector<ItemRow> rows;
  };

  void clear();
  // Rows with DT in [skipFrom, skipTo) are left out: they are read from VALS until copied.
  void add(const ArchiveBatch& batch, std::int64_t skipFrom, std::int64_t skipTo);
  void closeOlderThan(std::int64_t ticks);
  void closeAll();
  const std::vector<Closed>& closed() const { return m_closed; }
  void takeClosed() { m_closed.clear(); }
  // The earliest row not yet in a closed block; kItemNever when none.
  std::int64_t openFrom() const;

 private:
  struct Open {
    char id[6];
    std::size_t capacity = kItemBlockRows;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::vector<ItemRow> rows;
  };
  void close(Open& block);

  std::unordered_map<std::uint64_t, Open> m_open;
  std::vector<Closed> m_closed;
};

}  // namespace kvel
