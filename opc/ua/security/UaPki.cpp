/*
 * Keeps this application's RSA key and certificate under a folder tree and judges peer
 * certificates against trusted and issuer folders that are read afresh at each check.
 * loadOrCreateOwn must run first: it makes the folders, then reuses the stored pair only when the
 * key matches the certificate, and otherwise makes and writes a new pair. check runs local tests
 * before building an OpenSSL store from trusted/certs, issuers/certs and both crl folders, then
 * maps the OpenSSL error to an OPC UA status. Only the default untrusted case copies the peer into
 * rejected/certs, which is then trimmed.
 */
#include "opc/ua/security/UaPki.h"

#include "opc/ua/security/UaRevocationLists.h"
#include "opc/ua/security/UaSecretFile.h"
#include "opc/ua/security/UaSecurityStatus.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kvel::ua {

namespace {

// Peer keys outside this range are refused by check; this application's own key is made at the
// lower bound.
constexpr int kMinKeyBits = 2048;
constexpr int kMaxKeyBits = 4096;
// loadOrCreateOwn makes these in order, and it fails if any one of them cannot be made.
const char* const kSubFolders[] = {"own/certs",     "own/private", "trusted/certs", "trusted/crl",
                                   "issuers/certs", "issuers/crl", "rejected/certs"};

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the old
// file in place.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

// Frees the objects check owns; sk_X509_free frees only the stack's array, while the certificates
// pushed into it stay owned by their UaCertificate vectors.
struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

UaCertificateVerdict refused(std::uint32_t status, const QString& reason) { return {status, reason}; }

// Names longer than the buffer are cut short, which only shortens a log line.
QString nameText(X509_NAME* name) {
  char buffer[256] = {};
  X509_NAME_oneline(name, buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

// A CA without a revocation list still vouches for its certificates; the issuers of such
// certificates are gathered in the context's application data, for the log.
int allowMissingCrl(int ok, X509_STORE_CTX* ctx) {
  // Successes and all other errors pass through unchanged; returning 1 tells OpenSSL to go on as
  // if the missing list were present.
  if (ok || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNABLE_TO_GET_CRL) return ok;
  X509* current = X509_STORE_CTX_get_current_cert(ctx);
  auto* issuers = static_cast<std::vector<QString>*>(X509_STORE_CTX_get_app_data(ctx));
  // A self-signed application certificate has no CA to keep a list: nothing to tell.
  if (issuers && current && X509_check_issued(current, current) != X509_V_OK)
    issuers->push_back(nameText(X509_get_issuer_name(current)));
  return 1;
}

// Errors saying a revocation list could not be used, rather than that it names the certificate;
// check maps them to the RevocationUnknown statuses.
bool isCrlFault(int error) {
  switch (error) {
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_CRL_PATH_VALIDATION_ERROR: return true;
    default: return false;
  }
}

}  // namespace

std::optional<UaCertificate> readCertificateFile(const QString& path) {
  const auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  // DER is tried first; bytes that do not parse as DER are read as PEM, and the first certificate
  // found is re-encoded to DER so both forms reach the same constructor.
  if (auto der = UaCertificate::fromDer(*bytes)) return der;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes->constData(), static_cast<int>(bytes->size())),
                                                BIO_free);
  X509* x509 = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!x509) return std::nullopt;
  const int length = i2d_X509(x509, nullptr);
  QByteArray der(length > 0 ? length : 0, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (length > 0) i2d_X509(x509, &out);
  X509_free(x509);
  return UaCertificate::fromDer(der);
}

UaPki::UaPki(QString root, UaRejectedLimits rejectedLimits)
    : m_root(std::move(root)), m_rejectedLimits(rejectedLimits) {}

void UaPki::logLine(const QString& line) const {
  if (m_log && m_log->isOn()) m_log->writeLine(line);
}

QString UaPki::ownCertificatePath() const { return m_root + QStringLiteral("/own/certs/cert.der"); }
QString UaPki::privateKeyPath() const { return m_root + QStringLiteral("/own/private/private.pem"); }
QString UaPki::trustedFolder() const { return m_root + QStringLiteral("/trusted/certs"); }
QString UaPki::rejectedFolder() const { return m_root + QStringLiteral("/rejected/certs"); }

bool UaPki::loadOrCreateOwn(const UaCertificateRequest& request, QString& error) {
  for (const char* folder : kSubFolders) {
    if (!QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder))) {
      error = QStringLiteral("cannot make %1/%2").arg(m_root, QLatin1String(folder));
      return false;
    }
  }
  const auto pem = readFile(privateKeyPath());
  // A missing or unreadable key file gives an empty key, which forces a new pair.
  m_key = pem ? privateKeyFromPem(*pem) : PKey{};
  m_own = readCertificateFile(ownCertificatePath());
  // Both parts must be present and the certificate's public key must equal the private key;
  // otherwise both are replaced together.
  if (m_key && m_own && EVP_PKEY_eq(m_own->publicKey(), m_key.get()) == 1) return true;
  m_key = generateRsaKey(kMinKeyBits);
  m_own = m_key ? UaCertificate::create(m_key.get(), request) : std::nullopt;
  if (!m_own) {
    error = QStringLiteral("cannot make the application certificate");
    return false;
  }
  // The key goes through writeSecretFile, which makes the file owner-only from creation; the
  // certificate is written through QSaveFile.
  if (!writeSecretFile(privateKeyPath(), privateKeyPem(m_key.get())) ||
      !writeFile(ownCertificatePath(), m_own->der())) {
    error = QStringLiteral("cannot write %1").arg(m_root + QStringLiteral("/own"));
    return false;
  }
  return true;
}

std::vector<UaCertificate> UaPki::certificatesIn(const QString& folder) const {
  std::vector<UaCertificate> out;
  const QDir dir(folder);
  // Name order builds the store the same way every time; unreadable files and files that are not
  // certificates are passed over.
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    if (auto certificate = readCertificateFile(dir.filePath(name))) out.push_back(std::move(*certificate));
  }
  return out;
}

void UaPki::reject(const UaCertificate& peer) const {
  // Named by thumbprint only: nothing the peer chose reaches a file name.
  const QString name = QString::fromLatin1(peer.thumbprint().toHex()) + ".der";
  const QString path = rejectedFolder() + QLatin1Char('/') + name;
  // An existing copy is left alone and no trimming runs; a new copy is passed as the newest, so
  // older files go before it.
  if (QFile::exists(path) || !writeFile(path, peer.der())) return;
  const int removed = trimRejectedFolder(rejectedFolder(), m_rejectedLimits, name);
  if (removed > 0)
    logLine(QStringLiteral("OPC UA: из %1 удалено старых сертификатов: %2 (папка держит не больше %3 файлов и %4 байт)")
                .arg(rejectedFolder())
                .arg(removed)
                .arg(m_rejectedLimits.maxFiles)
                .arg(m_rejectedLimits.maxBytes));
}

void UaPki::tellCasWithoutCrl(const std::vector<QString>& issuers) const {
  for (const QString& issuer : issuers) {
    // insert returns false for an issuer already in the set, so each CA is logged at most once
    // during the life of this UaPki.
    if (m_toldWithoutCrl.insert(issuer).second)
      logLine(QStringLiteral("OPC UA: у центра сертификации %1 нет списка отзыва в %2/trusted/crl и %2/issuers/crl: "
                             "его сертификаты не проверяются на отзыв")
                  .arg(issuer, m_root));
  }
}

UaCertificateVerdict UaPki::check(const UaCertificate& peer, std::int64_t unixSecs) const {
  const int bits = crypto::keyBytes(peer.publicKey()) * 8;
  // Keys that are not RSA are refused here whatever their size.
  if (EVP_PKEY_get_base_id(peer.publicKey()) != EVP_PKEY_RSA || bits < kMinKeyBits || bits > kMaxKeyBits)
    return refused(status::BadCertificatePolicyCheckFailed, QStringLiteral("key of %1 bits").arg(bits));
  if (!peer.isValidAt(unixSecs))
    return refused(status::BadCertificateTimeInvalid, QStringLiteral("out of its validity"));
  if (!peer.allowsApplicationUse())
    return refused(status::BadCertificateUseNotAllowed,
                   QStringLiteral("key usage without signing and key encipherment"));
  // Only a self-signed certificate is checked against its own key here; X509_verify_cert below
  // checks the signature of a CA-issued one.
  if (peer.isSelfSigned() && X509_verify(peer.x509(), peer.publicKey()) != 1)
    return refused(status::BadCertificateInvalid, QStringLiteral("bad signature"));

  std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  std::unique_ptr<STACK_OF(X509), StoreDeleter> issuers(sk_X509_new_null());
  std::unique_ptr<X509_STORE_CTX, StoreDeleter> ctx(X509_STORE_CTX_new());
  // A failed allocation refuses the peer instead of passing it unchecked.
  if (!store || !issuers || !ctx) return refused(status::BadSecurityChecksFailed, QStringLiteral("out of memory"));
  const std::vector<UaCertificate> trusted = certificatesIn(trustedFolder());
  const std::vector<UaCertificate> chain = certificatesIn(m_root + QStringLiteral("/issuers/certs"));
  for (const UaCertificate& certificate : trusted) X509_STORE_add_cert(store.get(), certificate.x509());
  for (const UaCertificate& certificate : chain) sk_X509_push(issuers.get(), certificate.x509());
  // Lists from both folders go into one store; with CRL_CHECK_ALL every certificate of the chain
  // is looked up in them.
  for (const char* folder : {"/trusted/crl", "/issuers/crl"}) {
    for (const Crl& crl : readRevocationLists(m_root + QLatin1String(folder)))
      X509_STORE_add_crl(store.get(), crl.get());
  }
  // Set before init so the context takes this callback, which turns a missing list into a pass.
  X509_STORE_set_verify_cb(store.get(), allowMissingCrl);
  X509_STORE_CTX_init(ctx.get(), store.get(), peer.x509(), issuers.get());
  std::vector<QString> withoutCrl;
  // withoutCrl lives on this stack frame; allowMissingCrl fills it only during X509_verify_cert.
  X509_STORE_CTX_set_app_data(ctx.get(), &withoutCrl);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // A trusted application certificate that is not a CA's is a trust anchor by itself.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  // The caller's clock judges the whole chain, not only the peer.
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(unixSecs));
  const bool verified = X509_verify_cert(ctx.get()) == 1;
  // Logged even when verification fails, because the callback may have passed over missing lists
  // before the failure.
  tellCasWithoutCrl(withoutCrl);
  if (verified) return {};
  const int error = X509_STORE_CTX_get_error(ctx.get());
  // Depth 0 is the peer itself; any greater depth is a CA of its chain and selects the Issuer form
  // of the status.
  const bool ofIssuer = X509_STORE_CTX_get_error_depth(ctx.get()) > 0;
  const QString reason = QString::fromLatin1(X509_verify_cert_error_string(error));
  if (error == X509_V_ERR_CERT_REVOKED)
    return refused(ofIssuer ? status::BadCertificateIssuerRevoked : status::BadCertificateRevoked, reason);
  if (isCrlFault(error))
    return refused(ofIssuer ? status::BadCertificateIssuerRevocationUnknown : status::BadCertificateRevocationUnknown,
                   reason);
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    // Mapped to the issuer status at any depth, because the peer's own dates already passed
    // isValidAt above.
    case X509_V_ERR_CERT_NOT_YET_VALID: return refused(status::BadCertificateIssuerTimeInvalid, reason);
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return refused(status::BadCertificateInvalid, reason);
    // Any other failure, such as no chain to a trusted certificate, copies the peer to
    // rejected/certs before refusing it.
    default: reject(peer); return refused(status::BadCertificateUntrusted, reason);
  }
}

}  // namespace kvel::ua
