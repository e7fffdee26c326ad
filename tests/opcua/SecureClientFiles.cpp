/*
 * Makes client certificates for node-opcua tests and builds the JSON options that a node script
 * uses to open a secure channel. Each certificate gets its own 2048-bit RSA key, is issued for
 * localhost and is written as cert.der and key.pem in a named subfolder. A certificate can also be
 * copied into the server's trusted/certs. Validity is counted from the wall clock, not from a
 * test's hand-driven clock.
 */
#include "SecureClientFiles.h"

#include "opc/ua/security/UaCertificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kvel::test {

ClientCertificate makeClientCertificate(const TempFolder& folder, const QString& name, const QString& uri,
                                        std::int64_t fromSecs, std::int64_t toSecs) {
  const QString dir = folder.file(name);
  QDir().mkpath(dir);
  ua::PKey key = ua::generateRsaKey(2048);
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  const auto certificate =
      ua::UaCertificate::create(key.get(), {name, uri, {QStringLiteral("localhost")}, now + fromSecs, now + toSecs});
  EXPECT_TRUE(certificate);
  // EXPECT_TRUE has already marked the test failed; callers get empty paths and an empty DER.
  if (!certificate) return {};
  ClientCertificate out{dir + "/cert.der", dir + "/key.pem", certificate->der(),
                        QString::fromLatin1(certificate->thumbprint().toHex()) + ".der"};
  folder.write(name + "/cert.der", out.der);
  folder.write(name + "/key.pem", ua::privateKeyPem(key.get()));
  return out;
}

ClientCertificate validClientCertificate(const TempFolder& folder, const QString& name) {
  constexpr std::int64_t kDay = 24 * 3600;
  // Valid from one day back to sixty days ahead of now.
  return makeClientCertificate(folder, name, kSecureClientUri, -kDay, 60 * kDay);
}

void trustClientCertificate(const QString& pkiFolder, const ClientCertificate& certificate) {
  const QString dir = pkiFolder + QStringLiteral("/trusted/certs");
  QDir().mkpath(dir);
  QFile file(dir + QLatin1Char('/') + certificate.fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
  file.write(certificate.der);
}

QJsonObject secureClientOptions(const ClientCertificate& certificate, const QString& clientPki, const QString& policy,
                                const QString& mode, const QJsonObject& user) {
  QJsonObject options{{"policy", policy},
                      {"mode", mode},
                      {"certificateFile", certificate.certificateFile},
                      {"privateKeyFile", certificate.privateKeyFile},
                      {"applicationUri", kSecureClientUri},
                      {"pkiFolder", clientPki}};
  // With no user key, the script receives no user field at all.
  if (!user.isEmpty()) options["user"] = user;
  return options;
}

}  // namespace kvel::test
