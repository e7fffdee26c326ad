#pragma once

#include "opc/OpcTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kvel {

class ClientRegistry;
struct SessionChannel;

// One attached client of the server, used from the client's own thread(s): the server's
// callbacks for this client run on the thread that makes the call. Destroying the session
// detaches it; a session may outlive the server, and then every call answers "not attached".
class OpcClientSession {
 public:
  ~OpcClientSession();
  OpcClientSession(const OpcClientSession&) = delete;
  OpcClientSession& operator=(const OpcClientSession&) = delete;

  std::uint32_t id() const;
  bool isAttached() const;
  void detach();

  // Every item with its last value; empty when not attached.
  std::vector<ItemInfo> browse();
  // One reading per handle, in their order; an unknown handle reads as GBResult::InvalidHandle.
  // Nothing when not attached.
  std::optional<std::vector<ItemReading>> read(std::span<const ItemHandle> handles, ReadMode mode);
  std::vector<std::uint32_t> locales();
  // The server-wide lock count a client may raise to keep the server up; false when not attached.
  bool lockServer(bool lock);
  std::optional<GBServerOptions> serverOptions();

  // The batches that reached this client since the last call, oldest first.
  std::vector<std::shared_ptr<const ItemBatch>> takeBatches();
  // Batches dropped because the client did not take them in time.
  std::uint64_t droppedBatches() const;
  // Set once the server has announced its shutdown, also after the client was released.
  std::optional<QString> shutdownReason() const;

 private:
  friend class GBClassFactory;
  OpcClientSession(std::shared_ptr<ClientRegistry> registry, std::shared_ptr<SessionChannel> channel);

  std::shared_ptr<ClientRegistry> m_registry;
  std::shared_ptr<SessionChannel> m_channel;
};

}  // namespace kvel
