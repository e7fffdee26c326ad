/*
 * Keeps the items in a vector indexed by handle minus one, with sets that keep item IDs and item
 * numbers unique, and holds one open batch per thread. Items can be created only after allowItems.
 * GBSetItem either adds to the calling thread's open batch or commits the update at once. commit
 * writes the values into the items and passes one shared ItemBatch to the registry, all under the
 * item mutex.
 */
#include "opc/GBOPCDataAccessBase.h"

#include "opc/ClientRegistry.h"

namespace kvel {

void GBOPCDataAccessBase::allowItems() {
  std::lock_guard lock(m_mutex);
  m_itemsAllowed = true;
}

GBResult GBOPCDataAccessBase::GBCreateItem(ItemHandle* handle, std::uint32_t itemNumber, const QString& itemId,
                                           std::uint32_t accessRights, std::uint32_t flags, const Variant& initialValue,
                                           std::uint32_t euType, const Variant* euInfo) {
  if (!handle) return GBResult::InvalidArgument;
  *handle = 0;
  std::lock_guard lock(m_mutex);
  if (!m_itemsAllowed) return GBResult::NotInitialized;
  const bool numberTaken = itemNumber < m_numbersUsed.size() && m_numbersUsed[itemNumber];
  if (itemId.isEmpty() || m_handlesById.contains(itemId) || itemNumber >= kItemNumberLimit || numberTaken ||
      flags != 0 || initialValue.type != VarType::R4 || euType != 0 || euInfo)
    return GBResult::InvalidArgument;

  ItemInfo created;
  // Handles follow creation order starting at 1, so the first item gets 1 and the tenth gets 10.
  created.handle = static_cast<ItemHandle>(m_items.size() + 1);
  created.number = itemNumber;
  created.id = itemId;
  created.accessRights = accessRights;
  created.canonicalType = VarType::R4;
  created.value = initialValue;
  m_items.push_back(created);
  m_handlesById.insert(itemId, created.handle);
  // The table grows to the highest number plus one. Creating number 7 first gives size 8, so
  // itemPositions answers 8.
  if (itemNumber >= m_numbersUsed.size()) m_numbersUsed.resize(itemNumber + 1, false);
  m_numbersUsed[itemNumber] = true;
  *handle = created.handle;
  return GBResult::Ok;
}

GBResult GBOPCDataAccessBase::GBBeginUpdate() {
  std::lock_guard lock(m_mutex);
  if (!m_itemsAllowed) return GBResult::NotInitialized;
  // try_emplace fails if this thread already has an open batch, so a second Begin without an End
  // answers Unexpected and keeps the batch that is open.
  const auto [open, begun] = m_openBatches.try_emplace(std::this_thread::get_id());
  return begun ? GBResult::Ok : GBResult::Unexpected;
}

GBResult GBOPCDataAccessBase::GBSetItem(ItemHandle handle, const Variant& value, std::uint16_t quality,
                                        FileTime timestamp, std::uint32_t) {
  std::lock_guard lock(m_mutex);
  const ItemInfo* target = find(handle);
  if (!target) return GBResult::InvalidHandle;
  const ItemUpdate update{handle, target->number, value, quality, timestamp};
  const auto open = m_openBatches.find(std::this_thread::get_id());
  if (open != m_openBatches.end())
    open->second.push_back(update);
  else
    commit(0, {update});
  return GBResult::Ok;
}

GBResult GBOPCDataAccessBase::GBEndUpdate(std::uint32_t flag) {
  std::lock_guard lock(m_mutex);
  const auto open = m_openBatches.find(std::this_thread::get_id());
  if (open == m_openBatches.end()) return GBResult::Unexpected;
  std::vector<ItemUpdate> updates = std::move(open->second);
  // The entry is erased before committing, so the same thread can begin a new batch afterwards.
  m_openBatches.erase(open);
  commit(flag, std::move(updates));
  return GBResult::Ok;
}

// Under the item lock, so that clients get the batches in the order the items took them.
void GBOPCDataAccessBase::commit(std::uint32_t flag, std::vector<ItemUpdate> updates) {
  for (const ItemUpdate& update : updates) {
    // The handle was checked in GBSetItem, and items are never removed, so handle - 1 is still a
    // valid index.
    ItemInfo& target = m_items[update.handle - 1];
    target.value = update.value;
    target.quality = update.quality;
    target.timestamp = update.timestamp;
  }
  // deliver takes the registry lock while the item lock is held, so the item lock is always taken
  // first.
  clients().deliver(std::make_shared<const ItemBatch>(ItemBatch{flag, std::move(updates)}));
}

std::size_t GBOPCDataAccessBase::itemCount() const {
  std::lock_guard lock(m_mutex);
  return m_items.size();
}

std::uint32_t GBOPCDataAccessBase::itemPositions() const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::uint32_t>(m_numbersUsed.size());
}

std::optional<ItemInfo> GBOPCDataAccessBase::item(ItemHandle handle) const {
  std::lock_guard lock(m_mutex);
  const ItemInfo* found = find(handle);
  if (!found) return std::nullopt;
  return *found;
}

const ItemInfo* GBOPCDataAccessBase::find(ItemHandle handle) const {
  // Handle 0 and any handle past the item count find nothing.
  if (handle == 0 || handle > m_items.size()) return nullptr;
  return &m_items[handle - 1];
}

std::vector<ItemInfo> GBOPCDataAccessBase::browseForClient() const {
  std::lock_guard lock(m_mutex);
  return m_items;
}

}  // namespace kvel
