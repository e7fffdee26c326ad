#pragma once

#include "opc/OpcClientCalls.h"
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
class GBClassFactory : private OpcClientCalls {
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
  void lockForClient(bool lock) override { LockServer(lock); }
  void detachForClient(std::uint32_t sessionId) override { GBOnClientDetach(sessionId); }

  std::shared_ptr<ClientRegistry> m_clients;
};

}  // namespace kvel
