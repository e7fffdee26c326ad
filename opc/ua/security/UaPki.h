#pragma once

#include "core/LogSink.h"
#include "opc/ua/security/UaCertificate.h"
#include "opc/ua/security/UaRejectedLimits.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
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
  explicit UaPki(QString root, UaRejectedLimits rejectedLimits = {});
  // Where the certificates and CAs without a revocation list and the trimming of rejected/ are
  // told; may be null.
  void setLog(LogSink* log) { m_log = log; }

  // Loads this application's certificate and private key, making both when either is missing.
  // False when they can be neither read nor made; the reason is in `error`.
  bool loadOrCreateOwn(const UaCertificateRequest& request, QString& error);
  const UaCertificate& ownCertificate() const { return *m_own; }
  EVP_PKEY* privateKey() const { return m_key.get(); }

  // Checks a peer application's certificate: validity at `unixSecs`, key size and usage, a
  // chain to a certificate of trusted/certs/ (or itself there), and the revocation lists of
  // trusted/crl/ and issuers/crl/ for every CA of the chain that has one. An untrusted
  // certificate is copied to rejected/certs/ for someone to move, within the folder's limits.
  UaCertificateVerdict check(const UaCertificate& peer, std::int64_t unixSecs) const;

  QString root() const { return m_root; }
  QString ownCertificatePath() const;
  QString privateKeyPath() const;
  QString trustedFolder() const;
  QString rejectedFolder() const;

 private:
  std::vector<UaCertificate> certificatesIn(const QString& folder) const;
  void reject(const UaCertificate& peer) const;
  void logLine(const QString& line) const;
  void tellCasWithoutCrl(const std::vector<QString>& issuers) const;

  QString m_root;
  UaRejectedLimits m_rejectedLimits;
  LogSink* m_log = nullptr;
  mutable std::set<QString> m_toldWithoutCrl;  // CAs whose missing list was logged once
  std::optional<UaCertificate> m_own;
  PKey m_key;
};

// Reads a certificate file, DER or PEM; empty when it holds none.
std::optional<UaCertificate> readCertificateFile(const QString& path);

}  // namespace kvel::ua
