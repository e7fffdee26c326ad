#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/ItemBlock.h"
#include "archive/ItemStore.h"

#include <QByteArrayView>

#include <cstdint>
#include <queue>
#include <span>
#include <unordered_map>
#include <vector>

namespace kvel {

// An item's ID as a key: its six bytes, zero-padded when shorter.
std::uint64_t itemKeyOf(QByteArrayView id);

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
  // An item's open block as changed since the last takeChanged(). `index` numbers the items
  // from 0 in the order they came since clear(); `serial` names the block: it changes whenever
  // one closes. `alone` holds when no row of the item outside the block is
  // as late as the block's earliest, so that the block is all the item has from there on.
  struct Changed {
    std::uint64_t key;
    std::size_t index;
    std::uint64_t serial;
    bool alone;
    const std::vector<ItemRow>& rows;
  };

  // Forgets every block; rows before `floor` may lie in blocks closed earlier.
  void clear(std::int64_t floor = kItemNever);
  // Rows with DT in [skipFrom, skipTo) are left out: they are read from VALS until copied.
  // `values` holds the literalValue of each of the batch's rows.
  void add(const ArchiveBatch& batch, std::span<const double> values, std::int64_t skipFrom, std::int64_t skipTo);
  void closeOlderThan(std::int64_t ticks);
  void closeAll();
  const std::vector<Closed>& closed() const { return m_closed; }
  void takeClosed() { m_closed.clear(); }
  // The earliest row not yet in a closed block; kItemNever when none.
  std::int64_t openFrom();
  // Calls `each` with a Changed of every item added to or closed since the last call.
  template <typename Each>
  void takeChanged(Each&& each);

 private:
  struct Open {
    char id[6];
    std::size_t capacity = kItemBlockRows;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t closedHighest = 0;  // the latest row of the item outside this block
    std::size_t index = 0;
    std::uint64_t serial = 0;
    bool changed = false;
    std::vector<ItemRow> rows;
  };
  // A block's earliest row when it was pushed; stale once the block has taken an earlier row,
  // which pushes it again, or has closed. One left from before a close that names the reopened
  // block's earliest row again is as true as the new one.
  struct Earliest {
    std::int64_t first;
    Open* block;
    bool operator>(const Earliest& other) const { return first > other.first; }
    bool current() const { return !block->rows.empty() && block->first == first; }
  };
  Open& blockFor(const ArchiveRow& row, std::size_t at, std::size_t rowCount);
  void close(Open& block);
  void changed(Open& block);
  void dropStaleEarliest();

  std::unordered_map<std::uint64_t, Open> m_open;
  // The open blocks by their earliest row, so that a cycle finds those to close by age and the
  // earliest open row without looking at every block.
  std::priority_queue<Earliest, std::vector<Earliest>, std::greater<>> m_earliest;
  // The blocks of the last batch's rows in its order: a cycle lists the same items in the same
  // order as the one before, which spares a lookup a row.
  std::vector<Open*> m_lastOrder;
  std::vector<Closed> m_closed;
  std::vector<Open*> m_changed;  // the map's nodes stay where they are
  std::int64_t m_floor = kItemNever;
};

template <typename Each>
void OpenItemBlocks::takeChanged(Each&& each) {
  for (Open* block : m_changed) {
    block->changed = false;
    each(Changed{itemKeyOf(QByteArrayView(block->id, sizeof block->id)), block->index, block->serial,
                 block->rows.empty() || block->first > block->closedHighest, block->rows});
  }
  m_changed.clear();
}

}  // namespace kvel
