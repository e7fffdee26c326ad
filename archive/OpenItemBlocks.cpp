/*
 * Gathers each write cycle's rows into one open block per item and closes blocks that fill, would
 * outgrow their span or have aged, queuing them in m_closed for the writer to store. A min-heap of
 * each block's earliest row finds blocks to close by age and gives the earliest open row. The last
 * batch's order of blocks spares a map lookup per row, and m_changed lists the blocks that
 * takeChanged reports.
 */
#include "archive/OpenItemBlocks.h"

#include "archive/FirebirdTime.h"
#include "archive/ItemStore.h"

#include <algorithm>
#include <cstring>

namespace kvel {

std::uint64_t itemKeyOf(QByteArrayView id) {
  std::uint64_t key = 0;
  // Bytes past the sixth are ignored; a shorter ID leaves the key's upper bytes zero.
  std::memcpy(&key, id.data(), std::min<std::size_t>(6, static_cast<std::size_t>(id.size())));
  return key;
}

void OpenItemBlocks::clear(std::int64_t floor) {
  m_open.clear();
  m_closed.clear();
  m_changed.clear();
  m_earliest = {};
  m_lastOrder.clear();
  m_floor = floor;
}

void OpenItemBlocks::changed(Open& block) {
  // The flag keeps a block listed once between takeChanged calls.
  if (block.changed) return;
  block.changed = true;
  m_changed.push_back(&block);
}

void OpenItemBlocks::close(Open& block) {
  // An empty block stores nothing and keeps its serial.
  if (block.rows.empty()) return;
  Closed& closed = m_closed.emplace_back();
  std::memcpy(closed.id, block.id, sizeof closed.id);
  // The swap hands the rows over without a copy and leaves the open block empty; after it every
  // capacity is the full kItemBlockRows, so only first blocks are staggered.
  closed.rows.swap(block.rows);
  block.rows.reserve(kItemBlockRows);
  block.capacity = kItemBlockRows;
  // Holds the latest row that has left this block, for the `alone` test in takeChanged.
  block.closedHighest = std::max(block.closedHighest, block.last);
  ++block.serial;
  changed(block);
}

OpenItemBlocks::Open& OpenItemBlocks::blockFor(const ArchiveRow& row, std::size_t at, std::size_t rowCount) {
  auto [found, added] = m_open.try_emplace(itemKeyOf(QByteArrayView(row.id, sizeof row.id)));
  Open& block = found->second;
  if (added) {
    std::memcpy(block.id, row.id, sizeof block.id);
    block.index = m_open.size() - 1;
    // One below the floor, so a first block whose earliest row is at or after the floor counts as
    // alone.
    block.closedHighest = m_floor - 1;
    // A cycle lists its items in configuration order, ID order on most sites: each 64th of the list gets one size, so
    // a cycle closes the blocks of one run of neighbouring IDs, whose entries share a few pages of the (ID, T0)
    // index, where scattered IDs would each dirty a page of their own.
    block.capacity = 1 + at * kItemBlockRows / rowCount;
    block.rows.reserve(kItemBlockRows);
  }
  return block;
}

void OpenItemBlocks::add(const ArchiveBatch& batch, std::span<const double> values, std::int64_t skipFrom,
                         std::int64_t skipTo) {
  const std::int64_t ticks = batch.wallMsecs * kTicksPerMs;
  // The whole batch is left out; its rows stay in VALS.
  if (ticks >= skipFrom && ticks < skipTo) return;
  const std::size_t rowCount = batch.rows.size();
  // A pointer kept from the last batch is used only when its ID matches this row; pointers into
  // the map's nodes survive its rehashing.
  const bool sameOrder = m_lastOrder.size() == rowCount;
  if (!sameOrder) m_lastOrder.assign(rowCount, nullptr);
  for (std::size_t i = 0; i < rowCount; ++i) {
    const ArchiveRow& row = batch.rows[i];
    Open* known = m_lastOrder[i];
    if (!sameOrder || std::memcmp(known->id, row.id, sizeof row.id) != 0)
      known = m_lastOrder[i] = &blockFor(row, i, rowCount);
    Open& block = *known;
    changed(block);
    // Closing first makes the row start a fresh block rather than stretch this one past
    // kItemBlockSpanTicks.
    if (!block.rows.empty() && std::max(block.last, ticks) - std::min(block.first, ticks) > kItemBlockSpanTicks)
      close(block);
    if (block.rows.empty() || ticks < block.first) {
      if (block.rows.empty()) block.last = ticks;
      block.first = ticks;
      // Each new earliest row is pushed again; the older entry turns stale by current().
      m_earliest.push({ticks, &block});
    }
    block.last = std::max(block.last, ticks);
    block.rows.push_back({ticks, values[i]});
    if (block.rows.size() >= block.capacity) close(block);
  }
}

void OpenItemBlocks::dropStaleEarliest() {
  while (!m_earliest.empty() && !m_earliest.top().current()) m_earliest.pop();
}

void OpenItemBlocks::closeOlderThan(std::int64_t ticks) {
  // Stale entries are dropped before each look at the top, so only live blocks older than `ticks`
  // are closed.
  for (dropStaleEarliest(); !m_earliest.empty() && m_earliest.top().first < ticks; dropStaleEarliest()) {
    Open& block = *m_earliest.top().block;
    m_earliest.pop();
    close(block);
  }
}

void OpenItemBlocks::closeAll() {
  for (auto& [key, block] : m_open) close(block);
  // With every block closed, each entry is stale and the heap is emptied at once.
  m_earliest = {};
}

std::int64_t OpenItemBlocks::openFrom() {
  dropStaleEarliest();
  return m_earliest.empty() ? kItemNever : m_earliest.top().first;
}

}  // namespace kvel
