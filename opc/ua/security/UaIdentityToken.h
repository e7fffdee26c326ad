#pragma once

#include "opc/ua/encoding/UaTypes.h"

#include <QString>

#include <cstdint>

namespace kvel::ua {

class UaChannelSecurity;
struct UaEndpointSecurity;

inline const QString kAnonymousPolicyId = QStringLiteral("anonymous");
inline const QString kUserNamePolicyId = QStringLiteral("username");

// Who a session acts for once activated, or the status that refuses the activation.
struct UaIdentity {
  std::uint32_t status = 0;
  QString userName;  // empty: anonymous
};

// Checks the identity token of an ActivateSession on a channel (`channel` null: SecurityPolicy
// None): anonymous when allowed and named by its policy, or a user name whose password, sent
// encrypted with this server's key and the session's last nonce, the users file accepts.
// Refused users are logged.
UaIdentity checkIdentityToken(const ExtensionObject& token, const UaChannelSecurity* channel,
                              const UaEndpointSecurity* security, const QByteArray& serverNonce);

}  // namespace kvel::ua
