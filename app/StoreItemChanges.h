#pragma once

#include "acquisition/StoreFeed.h"
#include "config/Limits.h"
#include "opc/ItemChangeSource.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kvel {

class Configuration;

// The store's feed as the OPC UA endpoint takes it: every accepted answer's watched values,
// by the item numbers the address space was built with. The main thread says which
// configuration polling runs on; the endpoint's thread takes.
class StoreItemChanges final : public ItemChangeSource {
 public:
  explicit StoreItemChanges(const StoreFeed& feed);

  // Polling has started on `configuration` as the feed's `generation`; changes of any other
  // generation are not the items' any more.
  void follow(const Configuration& configuration, std::uint64_t generation);
  void takeItemUpdates(std::vector<ItemUpdate>& out) override;

 private:
  using ItemNumbers = std::array<std::uint32_t, kParameterCodes>;

  const StoreFeed& m_feed;
  StoreFeed::Cursor m_cursor;
  std::vector<StoreChange> m_changes;  // kept for its capacity
  std::mutex m_mutex;
  std::uint64_t m_generation = 0;
  std::vector<std::vector<ItemNumbers>> m_numbers;  // by point, then device
};

}  // namespace kvel
