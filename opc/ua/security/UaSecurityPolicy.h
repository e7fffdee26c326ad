#pragma once

#include "opc/ua/security/UaCrypto.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace kvel::ua {

enum class UaSecurityMode : std::uint32_t { None = 1, Sign = 2, SignAndEncrypt = 3 };

inline const QString kSecurityPolicyNoneUri = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");

// One of the security policies the endpoint offers; those built on SHA-1 are left out.
struct UaSecurityPolicy {
  const char* uri;
  RsaEncryption asymmetricEncryption;
  RsaSignature asymmetricSignature;
  int encryptionKeyLength;              // AES key bytes
  const char* asymmetricEncryptionUri;  // how a user's password is encrypted
  const char* asymmetricSignatureUri;   // how session signatures are made

  static constexpr int kSigningKeyLength = 32;
  static constexpr int kSignatureLength = 32;  // HMAC-SHA256
  static constexpr int kBlockSize = 16;        // AES
  static constexpr int kNonceLength = 32;

  QString uriText() const { return QString::fromLatin1(uri); }
};

std::span<const UaSecurityPolicy> securityPolicies();
// Null for an unknown policy, None and the SHA-1 ones included.
const UaSecurityPolicy* findSecurityPolicy(const QByteArray& uri);

}  // namespace kvel::ua
