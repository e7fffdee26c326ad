#pragma once

#include "opc/OpcTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kvel {

class ClientRegistry;
class OpcClientSession;

// How clients reach the server: the class object that admits them, the server lock, and the
// callbacks about both, which run on the client's own thread.
class GBClassFactory {
 public:
  GBClassFactory();
  virtual ~GBClassFactory();
  GBClassFactory(const GBClassFactory&) = delete;
  GBClassFactory& operator=(const GBClassFactory&) = delete;

  GBResult GBRegisterClassObject();
  GBResult GBRevokeClassObject();
  bool isClassObjectRegistered() const;

  // A new attached client, or null while the class object is not registered. `wake` runs
  // whenever a batch or the shutdown notice reaches the client, on the thread that sent it and
  // under the toolkit's client lock: it may only signal, never call the toolkit or wait.
  std::unique_ptr<OpcClientSession> attachClient(std::function<void()> wake = {});
  GBResult LockServer(bool lock);
  // Releases every attached client; their sessions still hear the shutdown notice.
  GBResult GBDisconnectClients();
  std::size_t attachedSessionCount() const;

  // Defaults answer 0.
  virtual std::int32_t GBOnClientAttach(std::uint32_t sessionId);
  virtual std::int32_t GBOnClientDetach(std::uint32_t sessionId);
  virtual std::int32_t GBOnServerLock();
  virtual std::int32_t GBOnServerUnlock();

 protected:
  ClientRegistry& clients() const { return *m_clients; }
  // No client call is running or starts after this; a derived class runs it first in its
  // destructor, before its own parts go.
  void closeClientAccess();

 private:
  friend class OpcClientSession;
  // What clients ask of the layers above.
  virtual std::vector<ItemInfo> browseForClient() const = 0;
  virtual std::vector<ItemReading> readForClient(std::span<const ItemHandle> handles, ReadMode mode) = 0;
  virtual std::vector<std::uint32_t> localesForClient() = 0;
  virtual GBServerOptions optionsForClient() const = 0;

  std::shared_ptr<ClientRegistry> m_clients;
};

}  // namespace kvel
