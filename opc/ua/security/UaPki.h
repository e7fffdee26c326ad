#pragma once

#include "opc/ua/security/UaCertificate.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kvel::ua {

// Why a peer's certificate was refused; status Good when it was not.
struct UaCertificateVerdict {
  std::uint32_t status = 0;
  QString reason;
  bool isGood() const { return status == 0; }
};

// The certificate store beside the program, in the layout OPC UA applications share:
// own/ (this application's certificate and key), trusted/, issuers/ and rejected/, each with
// certs/ and crl/. Trust is read from the folders at every check, so moving a file from
// rejected/certs/ to trusted/certs/ takes effect without a restart.
class UaPki {
 public:
  explicit UaPki(QString root);

  // Loads this application's certificate and private key, making both when either is missing.
  // False when they can be neither read nor made; the reason is in `error`.
  bool loadOrCreateOwn(const UaCertificateRequest& request, QString& error);
  const UaCertificate& ownCertificate() const { return *m_own; }
  EVP_PKEY* privateKey() const { return m_key.get(); }

  // Checks a peer application's certificate: validity at `unixSecs`, key size and usage, and a
  // chain to a certificate of trusted/certs/ (or itself there). An untrusted certificate is
  // copied to rejected/certs/ for someone to move.
  UaCertificateVerdict check(const UaCertificate& peer, std::int64_t unixSecs) const;

  QString root() const { return m_root; }
  QString ownCertificatePath() const;
  QString privateKeyPath() const;
  QString trustedFolder() const;
  QString rejectedFolder() const;

 private:
  std::vector<UaCertificate> certificatesIn(const QString& folder) const;
  void reject(const UaCertificate& peer) const;

  QString m_root;
  std::optional<UaCertificate> m_own;
  PKey m_key;
};

// Reads a certificate file, DER or PEM; empty when it holds none.
std::optional<UaCertificate> readCertificateFile(const QString& path);

}  // namespace kvel::ua
