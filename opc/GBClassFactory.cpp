/*
 * Links the class object's registration to the registry's accepting flag, and passes attach,
 * detach and lock events to virtual hooks that answer 0 by default. The registry holds this object
 * as its OpcClientCalls, so sessions call back through it. The destructor's close() makes sure no
 * such call is still running when the object goes.
 */
#include "opc/GBClassFactory.h"

#include "opc/ClientRegistry.h"
#include "opc/OpcClientSession.h"

namespace kvel {

GBClassFactory::GBClassFactory() : m_clients(std::make_shared<ClientRegistry>(static_cast<OpcClientCalls&>(*this))) {}

GBClassFactory::~GBClassFactory() { m_clients->close(); }

void GBClassFactory::closeClientAccess() { m_clients->close(); }

GBResult GBClassFactory::GBRegisterClassObject() {
  m_clients->setAccepting(true);
  return GBResult::Ok;
}

GBResult GBClassFactory::GBRevokeClassObject() {
  m_clients->setAccepting(false);
  return GBResult::Ok;
}

bool GBClassFactory::isClassObjectRegistered() const { return m_clients->isAccepting(); }

std::unique_ptr<OpcClientSession> GBClassFactory::attachClient(std::function<void()> wake) {
  ClientRegistry::Admission admission = m_clients->admit(std::move(wake));
  if (!admission.channel) return nullptr;
  // The attach hook runs while admission.call is alive, so close() waits for it to end before the
  // server can go.
  GBOnClientAttach(admission.channel->id);
  return std::unique_ptr<OpcClientSession>(new OpcClientSession(m_clients, std::move(admission.channel)));
}

GBResult GBClassFactory::LockServer(bool lock) {
  if (lock)
    GBOnServerLock();
  else
    GBOnServerUnlock();
  return GBResult::Ok;
}

GBResult GBClassFactory::GBDisconnectClients() {
  // The detach hooks run after releaseAll has dropped the registry lock, one hook for each id it
  // released.
  for (std::uint32_t id : m_clients->releaseAll()) GBOnClientDetach(id);
  return GBResult::Ok;
}

std::size_t GBClassFactory::attachedSessionCount() const { return m_clients->attachedCount(); }

std::int32_t GBClassFactory::GBOnClientAttach(std::uint32_t) { return 0; }
std::int32_t GBClassFactory::GBOnClientDetach(std::uint32_t) { return 0; }
std::int32_t GBClassFactory::GBOnServerLock() { return 0; }
std::int32_t GBClassFactory::GBOnServerUnlock() { return 0; }

}  // namespace kvel
