#pragma once

#include "opc/ua/security/UaCertificate.h"
#include "opc/ua/security/UaSecurityPolicy.h"

#include <QByteArray>

#include <cstdint>
#include <map>

namespace kvel::ua {

class UaPki;

// The cryptography of one secure channel under a policy other than None: OpenSecureChannel
// chunks with the applications' RSA keys, the others with the keys derived from the nonces of
// each security token. Every check that fails throws DecodeError with the status to answer.
class UaChannelSecurity {
 public:
  // The server opens what the client sealed and the other way round; `own` holds this side's
  // certificate and key.
  enum class Role { Server, Client };
  UaChannelSecurity(const UaSecurityPolicy& policy, UaCertificate peer, const UaPki& own, Role role = Role::Server);

  const UaSecurityPolicy& policy() const { return m_policy; }
  const UaCertificate& peerCertificate() const { return m_peer; }
  UaSecurityMode mode() const { return m_mode; }
  void setMode(UaSecurityMode mode) { m_mode = mode; }

  // An OpenSecureChannel chunk whose security header ends at `headerEnd`: answers what follows
  // it (sequence header and body), decrypted, its signature checked, its padding removed.
  QByteArray openAsymmetric(const QByteArray& frame, qsizetype headerEnd) const;
  // The policy, this application's certificate and the thumbprint of the peer's.
  QByteArray asymmetricSecurityHeader() const;
  // A whole OpenSecureChannel chunk from `prefix` (message header whose size is filled in
  // here, channel id, security header) and `plain` (sequence header and body).
  QByteArray sealAsymmetric(QByteArray prefix, const QByteArray& plain) const;
  qsizetype maxAsymmetricPlain(std::uint32_t chunkSize, qsizetype prefixSize) const;

  // Derives the keys of a new token from both nonces; older tokens but the last are forgotten.
  void addToken(std::uint32_t tokenId, const QByteArray& clientNonce, const QByteArray& serverNonce);
  // A message chunk under `tokenId`: answers its sequence header and body.
  QByteArray openSymmetric(const QByteArray& frame, qsizetype headerEnd, std::uint32_t tokenId) const;
  QByteArray sealSymmetric(QByteArray prefix, const QByteArray& plain, std::uint32_t tokenId) const;
  // How many bytes of sequence header and body fit a chunk of `chunkSize`.
  qsizetype maxSymmetricPlain(std::uint32_t chunkSize, qsizetype prefixSize) const;

 private:
  struct Keys {
    QByteArray signing;
    QByteArray encrypting;
    QByteArray iv;
  };
  struct TokenKeys {
    Keys client;
    Keys server;
  };

  Keys deriveKeys(const QByteArray& secret, const QByteArray& seed) const;
  const TokenKeys& keysOf(std::uint32_t tokenId) const;
  const Keys& receiving(std::uint32_t tokenId) const;
  const Keys& sending(std::uint32_t tokenId) const;
  bool encrypts() const { return m_mode == UaSecurityMode::SignAndEncrypt; }

  const UaSecurityPolicy& m_policy;
  UaCertificate m_peer;
  const UaPki& m_pki;
  Role m_role;
  UaSecurityMode m_mode = UaSecurityMode::SignAndEncrypt;
  std::map<std::uint32_t, TokenKeys> m_tokens;
};

}  // namespace kvel::ua
