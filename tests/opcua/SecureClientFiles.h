#pragma once

#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace kvel::test {

inline const QString kSecureClientUri = QStringLiteral("urn:test:secure-client");
inline const QString kBasic256Sha256 = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");

// A node-opcua client's application certificate and key as files of a test's folder.
struct ClientCertificate {
  QString certificateFile;
  QString privateKeyFile;
  QByteArray der;
  QString fileName;  // as the server names it in rejected/certs
};

// A fresh key and certificate for `uri` in `folder`/`name`, valid from now + fromSecs to
// now + toSecs.
ClientCertificate makeClientCertificate(const TempFolder& folder, const QString& name, const QString& uri,
                                        std::int64_t fromSecs, std::int64_t toSecs);
// Valid for the next weeks, for kSecureClientUri.
ClientCertificate validClientCertificate(const TempFolder& folder, const QString& name);

// Puts the certificate where the server's administrator would: `pkiFolder`/trusted/certs.
void trustClientCertificate(const QString& pkiFolder, const ClientCertificate& certificate);

// How the node scripts open a secure channel (see tests/opcua/node/session.js); `user` is
// {"name", "password"} or empty for anonymous. The client's own store lies in `clientPki`.
QJsonObject secureClientOptions(const ClientCertificate& certificate, const QString& clientPki,
                                const QString& policy = kBasic256Sha256,
                                const QString& mode = QStringLiteral("SignAndEncrypt"), const QJsonObject& user = {});

}  // namespace kvel::test
