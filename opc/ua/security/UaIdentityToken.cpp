/*
 * Checks a client's identity token, an ExtensionObject, and answers a UaIdentity whose status says
 * whether it is accepted. An empty type id or the anonymous token type goes to the anonymous
 * check. The user name token has its body decoded and its password decrypted with this
 * application's key, then checked against the endpoint's UaUserStore. Any other type, and any
 * DecodeError while reading, becomes BadIdentityTokenInvalid.
 */
#include "opc/ua/security/UaIdentityToken.h"

#include "opc/ua/encoding/UaBinaryReader.h"
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/security/UaChannelSecurity.h"
#include "opc/ua/security/UaEndpointSecurity.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityStatus.h"
#include "opc/ua/security/UaUserStore.h"

#include <QtEndian>

namespace kvel::ua {

namespace {

constexpr std::uint32_t kUserNameIdentityToken = 324;

UaIdentity refusal(std::uint32_t status) {
  UaIdentity out;
  out.status = status;
  return out;
}

// A token with no type id has no body to check. Otherwise the body must be binary (encoding 1) and
// name the anonymous policy id. allowAnonymous is checked only after the token is well formed.
UaIdentity anonymous(const ExtensionObject& token, const UaEndpointSecurity* security) {
  if (!token.typeId.isNull()) {
    UaBinaryReader reader(token.body);
    if (token.encoding != 1 || reader.readString() != kAnonymousPolicyId)
      return refusal(status::BadIdentityTokenInvalid);
  }
  if (security && !security->allowAnonymous) return refusal(status::BadIdentityTokenRejected);
  return {};
}

// The password out of "length, password, server nonce", encrypted under `policy`.
std::optional<QByteArray> decryptPassword(const UaSecurityPolicy& policy, const UaPki& pki, const QByteArray& encrypted,
                                          const QByteArray& serverNonce) {
  const auto plain = crypto::rsaDecrypt(pki.privateKey(), policy.asymmetricEncryption, encrypted);
  if (!plain || plain->size() < 4) return std::nullopt;
  // The layout is a little-endian uint32 length, then the password and the server nonce, with the
  // length covering both. Example: a 6-byte password with a 32-byte nonce has length 38. Any bytes
  // after that length are ignored.
  const quint32 length = qFromLittleEndian<quint32>(plain->constData());
  if (length > static_cast<quint32>(plain->size() - 4) || length < static_cast<quint32>(serverNonce.size()))
    return std::nullopt;
  const QByteArray secret = plain->mid(4, length);
  // An empty server nonce is refused. Otherwise the secret must end with the nonce, compared in
  // constant time, and what comes before it is the password.
  if (serverNonce.isEmpty() || !crypto::sameBytes(secret.right(serverNonce.size()), serverNonce)) return std::nullopt;
  return secret.left(secret.size() - serverNonce.size());
}

UaIdentity userName(const ExtensionObject& token, const UaChannelSecurity* channel, const UaEndpointSecurity* security,
                    const QByteArray& serverNonce) {
  if (!security || !security->users || !security->pki || token.encoding != 1)
    return refusal(status::BadIdentityTokenInvalid);
  UaBinaryReader reader(token.body);
  // The fields are read in their encoded order. A body that ends too early throws DecodeError,
  // which checkIdentityToken turns into BadIdentityTokenInvalid.
  const QString policyId = reader.readString();
  const QString name = reader.readString();
  const QByteArray password = reader.readByteString();
  const QString algorithm = reader.readString();
  // Without a channel, the first entry of securityPolicies() decides which encryption algorithm is
  // expected.
  const UaSecurityPolicy& policy = channel ? channel->policy() : securityPolicies().front();
  if (policyId != kUserNamePolicyId || algorithm != QLatin1String(policy.asymmetricEncryptionUri))
    return refusal(status::BadIdentityTokenInvalid);
  const auto clear = decryptPassword(policy, *security->pki, password, serverNonce);
  // From here on the name is reported even on refusal. A wrong password and an undecryptable one
  // give the same BadUserAccessDenied; only success carries the user's hash.
  if (!clear || !security->users->check(name, *clear)) return {status::BadUserAccessDenied, name, true, {}};
  return {status::Good, name, true, security->users->hashOf(name)};
}

}  // namespace

bool isUserNameToken(const ExtensionObject& token) { return token.typeId == NodeId::numericId(kUserNameIdentityToken); }

UaIdentity checkIdentityToken(const ExtensionObject& token, const UaChannelSecurity* channel,
                              const UaEndpointSecurity* security, const QByteArray& serverNonce) {
  // Token types other than anonymous and user name fall through to BadIdentityTokenInvalid, as do
  // decode errors.
  try {
    if (token.typeId.isNull() || token.typeId == NodeId::numericId(id::AnonymousIdentityToken))
      return anonymous(token, security);
    if (isUserNameToken(token)) return userName(token, channel, security, serverNonce);
  } catch (const DecodeError&) {
  }
  return refusal(status::BadIdentityTokenInvalid);
}

}  // namespace kvel::ua
