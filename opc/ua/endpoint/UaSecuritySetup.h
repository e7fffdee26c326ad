#pragma once

#include "opc/ua/security/UaEndpointSecurity.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaUserStore.h"

#include <memory>

namespace kvel::ua {

struct UaEndpointSettings;

// The endpoint's security as its settings ask: the PKI loaded (its certificate made at the
// first start), the users file, and which policies and identities are offered. Beyond
// loopback SecurityPolicy None and anonymous users are offered only when asked for.
class UaSecuritySetup {
 public:
  UaSecuritySetup(const UaEndpointSettings& settings, LogSink& log);

  const UaEndpointSecurity& security() const { return m_security; }

 private:
  std::unique_ptr<UaPki> m_pki;
  std::unique_ptr<UaUserStore> m_users;
  UaEndpointSecurity m_security;
};

}  // namespace kvel::ua
