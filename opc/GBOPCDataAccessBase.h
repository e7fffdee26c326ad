#pragma once

#include "opc/GBClassFactory.h"

#include <QHash>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kvel {

// The items and their update batches. Every call may come from any thread; a batch belongs
// to the thread that began it, so a client's read batch and the periodic one never mix.
class GBOPCDataAccessBase : public GBClassFactory {
 public:
  // Item numbers stay below this, so that a read's records, one per number, stay small.
  static constexpr std::uint32_t kItemNumberLimit = 65536;

  // Readable VT_R4 items only: no engineering units, item IDs unique and not empty.
  GBResult GBCreateItem(ItemHandle* handle, std::uint32_t itemNumber, const QString& itemId, std::uint32_t accessRights,
                        std::uint32_t flags, const Variant& initialValue, std::uint32_t euType, const Variant* euInfo);
  GBResult GBBeginUpdate();
  // Outside a begun batch the update is a batch of its own.
  GBResult GBSetItem(ItemHandle handle, const Variant& value, std::uint16_t quality, FileTime timestamp,
                     std::uint32_t flags);
  GBResult GBEndUpdate(std::uint32_t flag);

  std::size_t itemCount() const;

 protected:
  void allowItems();
  // One past the highest item number: the length of a read's item records.
  std::uint32_t itemPositions() const;
  std::optional<ItemInfo> item(ItemHandle handle) const;

 private:
  std::vector<ItemInfo> browseForClient() const override;
  const ItemInfo* find(ItemHandle handle) const;
  void commit(std::uint32_t flag, std::vector<ItemUpdate> updates);

  mutable std::mutex m_mutex;
  bool m_itemsAllowed = false;
  std::vector<ItemInfo> m_items;  // at handle - 1
  QHash<QString, ItemHandle> m_handlesById;
  std::vector<bool> m_numbersUsed;
  std::map<std::thread::id, std::vector<ItemUpdate>> m_openBatches;
};

}  // namespace kvel
