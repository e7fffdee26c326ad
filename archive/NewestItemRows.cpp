/*
 * Keeps a copy, under one mutex, of the writer's open blocks as last published, so readers in the
 * writer's process can take an item's newest rows without reading VALS. serve() and withdraw()
 * reset the table for one archive or for none, publish() merges what OpenItemBlocks::takeChanged
 * reports after a commit, and take() answers only for the served file and only when the item's
 * open block holds all its rows from its earliest on.
 */
#include "archive/NewestItemRows.h"

#include "archive/OpenItemBlocks.h"

#include <algorithm>

namespace kvel {

void NewestItemRows::serve(const QString& fileName) {
  const std::lock_guard lock(m_mutex);
  m_fileName = fileName;
  m_items.clear();
  m_indexOf.clear();
}

void NewestItemRows::withdraw() { serve(QString()); }

void NewestItemRows::publish(OpenItemBlocks& blocks) {
  const std::lock_guard lock(m_mutex);
  blocks.takeChanged([this](const OpenItemBlocks::Changed& changed) {
    if (changed.index >= m_items.size()) m_items.resize(changed.index + 1);
    Item& item = m_items[changed.index];
    // The key is put in the index once per item; emplace's second tells whether it was new.
    if (!item.known) item.known = m_indexOf.emplace(changed.key, changed.index).second;
    item.alone = changed.alone;
    // Most cycles add one row to a block already published.
    if (item.serial == changed.serial && item.rows.size() <= changed.rows.size()) {
      // The same serial means the same block, so only the tail past the rows already copied is
      // appended: 5 held and 6 changed appends one.
      item.rows.insert(item.rows.end(), changed.rows.begin() + static_cast<std::ptrdiff_t>(item.rows.size()),
                       changed.rows.end());
      return;
    }
    // A new serial means the block closed and another opened, so the copy is replaced whole.
    item.serial = changed.serial;
    item.rows.assign(changed.rows.begin(), changed.rows.end());
  });
}

std::optional<ItemOpenRows> NewestItemRows::take(const QString& fileName, const QByteArray& id) const {
  const std::lock_guard lock(m_mutex);
  if (m_fileName.isEmpty() || fileName != m_fileName) return std::nullopt;
  ItemOpenRows open;
  const auto found = m_indexOf.find(itemKeyOf(id));
  // An item not in the index has no open rows: an empty answer with `from` left at kItemNever.
  if (found == m_indexOf.end()) return open;
  const Item& item = m_items[found->second];
  if (!item.alone) return std::nullopt;
  open.rows = item.rows;
  // The rows need not be in order, so `from` is their minimum.
  for (const ItemRow& row : open.rows) open.from = std::min(open.from, row.ticks);
  return open;
}

}  // namespace kvel
