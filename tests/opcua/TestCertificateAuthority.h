#pragma once

#include "SecureClientFiles.h"

#include "opc/ua/security/UaCertificate.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kvel::test {

// A CA of a test's own: it issues client certificates and revokes them in its revocation list.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const QString& name);

  QByteArray certificateDer() const { return m_certificate->der(); }
  // A certificate for kSecureClientUri signed by this CA, its files in `folder`/`name`.
  ClientCertificate issue(const TempFolder& folder, const QString& name);
  void revoke(const ClientCertificate& certificate) { m_revoked.push_back(certificate.der); }
  // The revocation list of what was revoked so far, DER or PEM.
  QByteArray revocationList(bool pem) const;

 private:
  ua::PKey m_key;
  std::optional<ua::UaCertificate> m_certificate;
  std::vector<QByteArray> m_revoked;
  long m_lastSerial = 1;
};

}  // namespace kvel::test
