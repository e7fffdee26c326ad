/*
 * Keeps a store of item values under a mutex. set changes only the store, publish pushes a
 * snapshot of it as one update batch, and a client's device read answers from the same store.
 * Attach and detach callbacks keep a count of connected clients.
 */
#include "FakeItemServer.h"

#include <QUuid>

namespace kvel::test {

FakeItemServer::FakeItemServer(const std::vector<QString>& itemIds) {
  // Items are created after initialising and before registering. Each item is numbered by its
  // index, readable, and starts as an R4 of 0.0.
  GBInitialize(QUuid::createUuid(), GBServerOptions{}, QStringLiteral("Test"));
  for (std::uint32_t n = 0; n < itemIds.size(); ++n) {
    Entry entry;
    entry.id = itemIds[n];
    GBCreateItem(&entry.handle, n, entry.id, kAccessReadable, 0, Variant::fromR4(0.0f), 0, nullptr);
    m_entries.push_back(entry);
  }
  GBRegisterClassObject();
}

FakeItemServer::~FakeItemServer() { closeClientAccess(); }

void FakeItemServer::set(std::size_t index, float value, std::uint16_t quality, FileTime timestamp) {
  std::lock_guard lock(m_mutex);
  m_entries.at(index).value = value;
  m_entries.at(index).quality = quality;
  m_entries.at(index).timestamp = timestamp;
}

FakeItemServer::Entry FakeItemServer::entry(std::size_t index) const {
  std::lock_guard lock(m_mutex);
  return m_entries.at(index);
}

void FakeItemServer::publish() {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(m_mutex);
    // The store is copied under the lock and the lock is released before the update batch, so the
    // mutex is never held while the toolkit runs.
    entries = m_entries;
  }
  GBBeginUpdate();
  for (const Entry& e : entries) GBSetItem(e.handle, Variant::fromR4(e.value), e.quality, e.timestamp, 0);
  GBEndUpdate(0);
}

int FakeItemServer::GBOnDeviceRead(std::uint32_t count, const GBItemRecord* items, const GBReadResults*) {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(m_mutex);
    entries = m_entries;
  }
  GBBeginUpdate();
  // Pairs the request's records with store entries by position and stops at the shorter of the
  // two. Records whose handle is 0 are skipped.
  for (std::uint32_t i = 0; i < count && i < entries.size(); ++i) {
    if (items[i].handle == 0) continue;
    GBSetItem(items[i].handle, Variant::fromR4(entries[i].value), entries[i].quality, entries[i].timestamp, 0);
  }
  GBEndUpdate(1);
  return kReadUpdatedItems;
}

std::int32_t FakeItemServer::GBOnClientAttach(std::uint32_t) {
  std::lock_guard lock(m_mutex);
  // Returns the count after the change, so the first attach returns 1.
  return ++m_attached;
}

std::int32_t FakeItemServer::GBOnClientDetach(std::uint32_t) {
  std::lock_guard lock(m_mutex);
  return --m_attached;
}

int FakeItemServer::attachedClients() const {
  std::lock_guard lock(m_mutex);
  return m_attached;
}

}  // namespace kvel::test
