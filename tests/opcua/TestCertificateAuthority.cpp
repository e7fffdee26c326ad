/*
 * Builds a small certificate authority in memory with OpenSSL for tests. The constructor makes a
 * self-signed CA certificate, `issue` makes leaf certificates signed by the CA key and writes them
 * into a temp folder, and `revocationList` signs a CRL over every certificate handed to `revoke`.
 * Each certificate passes through `startCertificate` for the common fields, then `addExtension`
 * once per X.509 extension, then `finish`, which signs it, encodes it to DER and frees it. Leaf
 * serial numbers come from `m_lastSerial`, so each `issue` call gets the next one.
 */
#include "TestCertificateAuthority.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

namespace kvel::test {

namespace {

// Seconds in one day; the validity windows below are whole days counted from the current time.
constexpr std::int64_t kDay = 24 * 3600;

// Adds one extension written in OpenSSL's config syntax. The issuer is passed because values such
// as "keyid" read the issuer certificate. A value OpenSSL cannot parse fails the test, but as a
// fatal assertion in a void helper it only returns from this helper.
void addExtension(X509* issuer, X509* subject, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(extension, nullptr) << value;
  X509_add_ext(subject, extension, -1);
  X509_EXTENSION_free(extension);
}

void setName(X509_NAME* name, const QString& commonName) {
  const QByteArray text = commonName.toUtf8();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.constData()),
                             static_cast<int>(text.size()), -1, 0);
}

// A certificate valid from yesterday for weeks, `serial`, subject `name`, key `key`.
X509* startCertificate(long serial, const QString& name, EVP_PKEY* key) {
  X509* x509 = X509_new();
  // notBefore is set one day back and notAfter 60 days ahead. With now = 1,000,000 they come to
  // 913,600 and 6,184,000.
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  // The version field is zero-based, so 2 makes an X.509 v3 certificate, which the extensions
  // added later require.
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), serial);
  ASN1_TIME_set(X509_getm_notBefore(x509), static_cast<time_t>(now - kDay));
  ASN1_TIME_set(X509_getm_notAfter(x509), static_cast<time_t>(now + 60 * kDay));
  setName(X509_get_subject_name(x509), name);
  X509_set_pubkey(x509, key);
  return x509;
}

// Signs with SHA-256 and takes ownership of x509, which is freed here in every case. Returns
// nullopt when UaCertificate cannot read the DER.
std::optional<ua::UaCertificate> finish(X509* x509, EVP_PKEY* signer) {
  X509_sign(x509, signer, EVP_sha256());
  // The first i2d call, with a null buffer, only measures. The second writes and advances the
  // pointer it is given, which is why a copy of the data pointer is passed.
  const int length = i2d_X509(x509, nullptr);
  QByteArray der(length, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(x509, &out);
  X509_free(x509);
  return ua::UaCertificate::fromDer(der);
}

}  // namespace

// The CA signs its own certificate with serial 1. Its issuer name is therefore its own subject
// name, and both extension contexts point at the same certificate.
TestCertificateAuthority::TestCertificateAuthority(const QString& name) : m_key(ua::generateRsaKey(2048)) {
  X509* x509 = startCertificate(1, name, m_key.get());
  X509_set_issuer_name(x509, X509_get_subject_name(x509));
  addExtension(x509, x509, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(x509, x509, NID_key_usage, "critical,keyCertSign,cRLSign");
  // This subject key identifier, hashed from the public key, is what each leaf's authority key
  // identifier ("keyid") copies from the issuer.
  addExtension(x509, x509, NID_subject_key_identifier, "hash");
  m_certificate = finish(x509, m_key.get());
  EXPECT_TRUE(m_certificate);
}

ClientCertificate TestCertificateAuthority::issue(const TempFolder& folder, const QString& name) {
  ua::PKey key = ua::generateRsaKey(2048);
  // m_lastSerial starts at 1, the CA's own serial, so the first leaf gets 2 and the next gets 3.
  X509* x509 = startCertificate(++m_lastSerial, name, key.get());
  X509* issuer = m_certificate->x509();
  X509_set_issuer_name(x509, X509_get_subject_name(issuer));
  addExtension(issuer, x509, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(issuer, x509, NID_key_usage,
               "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment");
  addExtension(issuer, x509, NID_ext_key_usage, "serverAuth,clientAuth");
  addExtension(issuer, x509, NID_authority_key_identifier, "keyid");
  addExtension(issuer, x509, NID_subject_alt_name, ("URI:" + kSecureClientUri.toUtf8() + ",DNS:localhost").constData());
  // The leaf is signed with the CA key, not with its own key, so its chain leads to the CA
  // certificate.
  const auto certificate = finish(x509, m_key.get());
  EXPECT_TRUE(certificate);
  // On failure nothing is written and an empty ClientCertificate is returned.
  if (!certificate) return {};
  QDir().mkpath(folder.file(name));
  folder.write(name + "/cert.der", certificate->der());
  folder.write(name + "/key.pem", ua::privateKeyPem(key.get()));
  // Besides both paths and the DER, the result carries the certificate's thumbprint in hex with
  // ".der" appended, for use as a file name.
  return {folder.file(name + "/cert.der"), folder.file(name + "/key.pem"), certificate->der(),
          QString::fromLatin1(certificate->thumbprint().toHex()) + ".der"};
}

QByteArray TestCertificateAuthority::revocationList(bool pem) const {
  X509_CRL* crl = X509_CRL_new();
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(m_certificate->x509()));
  // lastUpdate is one hour back and nextUpdate 30 days ahead. The same lastUpdate stamp also
  // serves as every entry's revocation date.
  ASN1_TIME* last = ASN1_TIME_set(nullptr, static_cast<time_t>(now - 3600));
  ASN1_TIME* next = ASN1_TIME_set(nullptr, static_cast<time_t>(now + 30 * kDay));
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  // Each revoked certificate is parsed again from its DER only to take its serial number. With
  // nothing revoked the list stays empty and is still signed.
  for (const QByteArray& der : m_revoked) {
    const auto certificate = ua::UaCertificate::fromDer(der);
    X509_REVOKED* revoked = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(revoked, X509_get_serialNumber(certificate->x509()));
    X509_REVOKED_set_revocationDate(revoked, last);
    // add0 hands the entry over to the CRL, so X509_CRL_free below releases it.
    X509_CRL_add0_revoked(crl, revoked);
  }
  // Entries are sorted by serial before signing, since signing encodes the list exactly as it
  // stands.
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, m_key.get(), EVP_sha256());
  // The time stamps are freed only after the set1 calls have copied them into the CRL.
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  QByteArray out;
  // PEM output goes through a memory BIO, whose buffer is copied into the QByteArray before the
  // BIO is freed. DER output uses the same measure-then-write i2d pair as `finish`.
  if (pem) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    out = QByteArray(data, static_cast<qsizetype>(length));
    BIO_free(bio);
  } else {
    const int length = i2d_X509_CRL(crl, nullptr);
    out.resize(length);
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    i2d_X509_CRL(crl, &cursor);
  }
  X509_CRL_free(crl);
  return out;
}

}  // namespace kvel::test
