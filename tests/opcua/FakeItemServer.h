#pragma once

#include "opc/GBDataAccess.h"

#include <QString>

#include <mutex>
#include <vector>

namespace kvel::test {

// A toolkit server with a few items and a store of its own, as the OPC server keeps them:
// publish() sends the store as one batch, a client's device read answers from the store.
class FakeItemServer final : public GBDataAccess {
 public:
  struct Entry {
    QString id;
    float value = 0;
    std::uint16_t quality = 0xC0;
    FileTime timestamp;
    ItemHandle handle = 0;
  };

  explicit FakeItemServer(const std::vector<QString>& itemIds);
  ~FakeItemServer() override;

  void set(std::size_t index, float value, std::uint16_t quality, FileTime timestamp);
  Entry entry(std::size_t index) const;
  std::size_t size() const { return m_entries.size(); }
  void publish();

  int GBOnDeviceRead(std::uint32_t count, const GBItemRecord* items, const GBReadResults* results) override;
  std::int32_t GBOnClientAttach(std::uint32_t sessionId) override;
  std::int32_t GBOnClientDetach(std::uint32_t sessionId) override;
  int attachedClients() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
  int m_attached = 0;
};

}  // namespace kvel::test
