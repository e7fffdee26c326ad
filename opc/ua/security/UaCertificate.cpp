/*
 * Wraps OpenSSL X509 objects as OPC UA application instance certificates and handles RSA private
 * keys. A certificate comes either from fromDer, which parses wire bytes and rejects trailing
 * data, or from create, which builds a self-signed version 3 certificate from a
 * UaCertificateRequest and a key. Both keep the parsed X509 in a shared_ptr with X509Deleter next
 * to its exact DER, so copies of a UaCertificate share one X509, and the accessors read that X509
 * directly. The free functions generate RSA keys and move private keys to and from unencrypted PEM
 * through memory BIOs.
 */
#include "opc/ua/security/UaCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHostAddress>

namespace kvel::ua {

void X509Deleter::operator()(X509* certificate) const { X509_free(certificate); }

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

// The first i2d_X509 call only measures the encoding. The second writes through a copy of the data
// pointer, because i2d advances the pointer it is given. A certificate that cannot be encoded
// gives an empty array.
QByteArray derOf(X509* x509) {
  const int length = i2d_X509(x509, nullptr);
  if (length <= 0) return {};
  QByteArray der(length, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(x509, &out);
  return der;
}

// Issuer and subject in the context are both the certificate itself, which lets the "hash" subject
// key identifier reach the public key. X509_add_ext stores its own copy, so the built extension is
// freed either way. Returns false when the value text does not parse.
bool addExtension(X509* x509, int nid, const QByteArray& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
  if (!extension) return false;
  const bool added = X509_add_ext(x509, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Builds the OpenSSL configuration text for subjectAltName. The application URI comes first, then
// each host name: as IP when QHostAddress parses it as an address, otherwise as DNS. With no host
// names only the URI entry is written.
QByteArray subjectAltName(const UaCertificateRequest& request) {
  QByteArray out = "URI:" + request.applicationUri.toUtf8();
  for (const QString& host : request.hostNames) {
    const bool isAddress = !QHostAddress(host).isNull();
    out += (isAddress ? ",IP:" : ",DNS:") + host.toUtf8();
  }
  return out;
}

}  // namespace

std::optional<UaCertificate> UaCertificate::fromDer(const QByteArray& der) {
  const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
  X509* x509 = d2i_X509(nullptr, &in, der.size());
  if (!x509) return std::nullopt;
  // Ownership is taken before the trailing-bytes check, so the parsed object is freed when that
  // check refuses.
  std::shared_ptr<X509> owned(x509, X509Deleter{});
  // Trailing bytes would make two different byte strings one certificate.
  if (in != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) return std::nullopt;
  return UaCertificate(std::move(owned), der);
}

std::optional<UaCertificate> UaCertificate::create(EVP_PKEY* key, const UaCertificateRequest& request) {
  std::shared_ptr<X509> owned(X509_new(), X509Deleter{});
  X509* x509 = owned.get();
  if (!x509 || !key) return std::nullopt;
  // Version value 2 means an X.509 version 3 certificate, which the extensions below need. The
  // serial is made from the first 15 of 16 random bytes.
  X509_set_version(x509, 2);
  const QByteArray serial = crypto::randomBytes(16);
  BIGNUM* number = BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.constData()), 15, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x509));
  BN_free(number);
  ASN1_TIME_set(X509_getm_notBefore(x509), static_cast<time_t>(request.notBeforeSecs));
  ASN1_TIME_set(X509_getm_notAfter(x509), static_cast<time_t>(request.notAfterSecs));
  X509_NAME* name = X509_get_subject_name(x509);
  const QByteArray commonName = request.applicationName.toUtf8();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.constData()),
                             static_cast<int>(commonName.size()), -1, 0);
  // Issuer equals subject, so the certificate names itself as its signer.
  X509_set_issuer_name(x509, name);
  X509_set_pubkey(x509, key);
  // If any extension or the signature fails, the result is empty and the shared_ptr frees the
  // half-built certificate.
  if (!addExtension(x509, NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(x509, NID_key_usage,
                    "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign") ||
      !addExtension(x509, NID_ext_key_usage, "serverAuth,clientAuth") ||
      !addExtension(x509, NID_subject_key_identifier, "hash") ||
      !addExtension(x509, NID_subject_alt_name, subjectAltName(request)) || X509_sign(x509, key, EVP_sha256()) <= 0)
    return std::nullopt;
  // DER is taken only after signing, since the signature is part of the encoded certificate.
  return UaCertificate(std::move(owned), derOf(x509));
}

EVP_PKEY* UaCertificate::publicKey() const { return X509_get0_pubkey(m_x509.get()); }

QString UaCertificate::applicationUri() const {
  // X509_get_ext_d2i hands back a decoded copy of the extension, which this method owns and frees.
  // The loop stops at the first URI entry.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(m_x509.get(), NID_subject_alt_name, nullptr, nullptr));
  QString uri;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && uri.isEmpty(); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
    if (entry->type != GEN_URI) continue;
    const ASN1_IA5STRING* text = entry->d.uniformResourceIdentifier;
    uri = QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
  }
  GENERAL_NAMES_free(names);
  return uri;
}

QString UaCertificate::subjectName() const {
  char buffer[256] = {};
  // A subject longer than the buffer is cut to fit its 256 bytes.
  X509_NAME_oneline(X509_get_subject_name(m_x509.get()), buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

bool UaCertificate::isSelfSigned() const { return X509_check_issued(m_x509.get(), m_x509.get()) == X509_V_OK; }

bool UaCertificate::allowsApplicationUse() const {
  const std::uint32_t usage = X509_get_key_usage(m_x509.get());
  // X509_get_key_usage gives UINT32_MAX when the certificate has no key usage extension.
  if (usage == UINT32_MAX) return true;
  return (usage & KU_DIGITAL_SIGNATURE) != 0 && (usage & KU_KEY_ENCIPHERMENT) != 0;
}

bool UaCertificate::isValidAt(std::int64_t unixSecs) const {
  // Both comparisons are strict, so at exactly notBefore or notAfter the certificate is not valid.
  // A time OpenSSL cannot compare (result 0) also fails.
  time_t at = static_cast<time_t>(unixSecs);
  return X509_cmp_time(X509_get0_notBefore(m_x509.get()), &at) < 0 &&
         X509_cmp_time(X509_get0_notAfter(m_x509.get()), &at) > 0;
}

PKey generateRsaKey(int bits) { return PKey(EVP_RSA_gen(static_cast<unsigned int>(bits))); }

QByteArray privateKeyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // Written without a cipher, so the PEM is unencrypted. Any failure gives an empty array.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  // The data pointer points into the BIO, so its bytes are copied into the QByteArray before the
  // BIO is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, static_cast<qsizetype>(length));
}

PKey privateKeyFromPem(const QByteArray& pem) {
  Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  // No password callback or passphrase is given. The result is an empty PKey when the buffer or
  // the PEM cannot be read.
  return PKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace kvel::ua
