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
  QString userName;         // empty: anonymous; when refused, the name the token gave
  bool byPassword = false;  // a user name and password were checked
  QByteArray userHash;      // the users file's hash of an accepted user
};

// Whether the token names a user with a password, whose checks are to be slowed.
bool isUserNameToken(const ExtensionObject& token);

// Checks the identity token of an ActivateSession on a channel (`channel` null: SecurityPolicy
// None): anonymous when allowed and named by its policy, or a user name whose password, sent
// encrypted with this server's key and the session's last nonce, the users file accepts.
// The caller logs refusals: it knows the peer.
UaIdentity checkIdentityToken(const ExtensionObject& token, const UaChannelSecurity* channel,
                              const UaEndpointSecurity* security, const QByteArray& serverNonce);

}  // namespace kvel::ua
