#pragma once

#include "opc/ua/security/UaCrypto.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

typedef struct x509_st X509;

namespace kvel::ua {

struct X509Deleter {
  void operator()(X509* certificate) const;
};

// What a new application instance certificate says about its application.
struct UaCertificateRequest {
  QString applicationName;
  QString applicationUri;
  QStringList hostNames;
  std::int64_t notBeforeSecs = 0;  // Unix time
  std::int64_t notAfterSecs = 0;
};

// An X.509 certificate, as OPC UA applications carry them (DER on the wire).
class UaCertificate {
 public:
  // Empty when `der` is not one whole certificate.
  static std::optional<UaCertificate> fromDer(const QByteArray& der);
  // Self-signed with SHA-256, the application URI and host names in subjectAltName.
  static std::optional<UaCertificate> create(EVP_PKEY* key, const UaCertificateRequest& request);

  const QByteArray& der() const { return m_der; }
  X509* x509() const { return m_x509.get(); }
  QByteArray thumbprint() const { return crypto::sha1(m_der); }
  // The key inside, owned by the certificate.
  EVP_PKEY* publicKey() const;
  // The first URI of subjectAltName; empty when there is none.
  QString applicationUri() const;
  QString subjectName() const;
  bool isSelfSigned() const;
  // Key usage allows signing and key encipherment (no key usage at all allows everything).
  bool allowsApplicationUse() const;
  bool isValidAt(std::int64_t unixSecs) const;

 private:
  UaCertificate(std::shared_ptr<X509> x509, QByteArray der) : m_x509(std::move(x509)), m_der(std::move(der)) {}

  std::shared_ptr<X509> m_x509;
  QByteArray m_der;
};

// A new RSA key of `bits`; empty when OpenSSL could not make one.
PKey generateRsaKey(int bits);
QByteArray privateKeyPem(EVP_PKEY* key);
PKey privateKeyFromPem(const QByteArray& pem);

}  // namespace kvel::ua
