// node-opcua's client (a separate process) against the endpoint's secure channels over real
// loopback sockets: every policy and mode, the acceptance of certificates by moving files, the
// certificate faults, and the identities.
#include "FakeItemServer.h"
#include "SecureClientFiles.h"
#include "TestCertificateAuthority.h"

#include "opc/ua/endpoint/UaEndpoint.h"
#include "opc/ua/security/UaUserStore.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kvel {
namespace {

using test::ClientCertificate;
using test::kBasic256Sha256;
// Seconds in a day; the certificate cases use it to place validity windows relative to now, so a
// negative span lies in the past: the expired case runs from two days ago to one day ago.
constexpr std::int64_t kDay = 24 * 3600;

// Each test gets a fresh temporary folder, so the server's pki, the users file and the client's
// own pki never carry over between tests. The endpoint is built only in start(), which lets a test
// change settings first.
class SecureEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // nodeClientMissing() is empty when the node client can run; otherwise its text becomes the
    // failure message.
    ASSERT_TRUE(test::nodeClientMissing().isEmpty()) << test::nodeClientMissing().toStdString();
    // Port 0 lets the system pick a free port, which is why connect() asks the endpoint for its
    // URL.
    settings.port = 0;
    settings.pkiFolder = folder.file(QStringLiteral("pki"));
    settings.usersFile = folder.file(QStringLiteral("opcua-users"));
  }

  // The endpoint takes the settings when it is constructed, so later changes need endpoint.reset()
  // and another start(), as the loopback test does.
  void start() {
    endpoint = std::make_unique<ua::UaEndpoint>(items, clock, log, settings);
    ASSERT_TRUE(endpoint->start());
  }

  ClientCertificate makeCertificate(const QString& name, const QString& uri, std::int64_t fromSecs,
                                    std::int64_t toSecs) {
    return test::makeClientCertificate(folder, name, uri, fromSecs, toSecs);
  }
  ClientCertificate validCertificate(const QString& name) { return test::validClientCertificate(folder, name); }
  void trust(const ClientCertificate& certificate) { test::trustClientCertificate(settings.pkiFolder, certificate); }

  // What the client saw: "ok 0" (connected, read State Running) or "refused <stage> <error>".
  QString connect(const ClientCertificate& certificate, const QString& policy = kBasic256Sha256,
                  const QString& mode = QStringLiteral("SignAndEncrypt"), const QJsonObject& user = {}) {
    // The client keeps its trust state in a separate client-pki folder, so the server's own pki
    // tree changes only through what the server does.
    QJsonObject options =
        test::secureClientOptions(certificate, folder.file(QStringLiteral("client-pki")), policy, mode, user);
    // The client claims another application URI than its certificate's only when a test sets one;
    // the wrong-uri case uses this to cause a mismatch.
    if (!claimedApplicationUri.isEmpty()) options["claimedApplicationUri"] = claimedApplicationUri;
    // The URL and the compact JSON options go to the script as two arguments, and its printed
    // answer is returned as it is.
    return test::runNodeScript(
        QStringLiteral("secure.js"),
        {endpoint->endpointUrl(), QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))});
  }

  test::TempFolder folder;
  test::FakeItemServer items{{QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Давление")}};
  SystemClock clock;
  test::ThreadRecordingLog log;
  ua::UaEndpointSettings settings;
  std::unique_ptr<ua::UaEndpoint> endpoint;
  QString claimedApplicationUri;  // empty: the client's own
};

// Three policies by two modes make six connections, all with the one trusted certificate.
TEST_F(SecureEndpoint, EveryPolicyAndModeWithATrustedCertificate) {
  start();
  const ClientCertificate client = validCertificate(QStringLiteral("client"));
  trust(client);
  for (const char* policy : {"Basic256Sha256", "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"}) {
    for (const char* mode : {"Sign", "SignAndEncrypt"}) {
      const QString uri = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#") + policy;
      EXPECT_EQ(connect(client, uri, QString::fromLatin1(mode)), "ok 0") << policy << " " << mode;
    }
  }
}

// The refused certificate lands in pki/rejected/certs under its own file name; renaming it into
// pki/trusted/certs is enough for the next connection, without restarting the endpoint.
TEST_F(SecureEndpoint, UnknownCertificateIsRefusedUntilMovedToTrusted) {
  start();
  const ClientCertificate client = validCertificate(QStringLiteral("client"));
  EXPECT_TRUE(connect(client).startsWith("refused connect"));
  const QString rejected = folder.file(QStringLiteral("pki/rejected/certs/") + client.fileName);
  ASSERT_TRUE(QFile::exists(rejected));
  // The log names the refusal and carries its status code.
  EXPECT_TRUE(log.contains(QStringLiteral("отклонён")));
  EXPECT_TRUE(log.contains(QStringLiteral("801A0000")));

  ASSERT_TRUE(QFile::rename(rejected, folder.file(QStringLiteral("pki/trusted/certs/") + client.fileName)));
  EXPECT_EQ(connect(client), "ok 0");
}

// Every case is trusted first, so each refusal comes from the validity window or the URI, never
// from trust.
TEST_F(SecureEndpoint, FaultyCertificatesAreRefusedAndLogged) {
  start();
  struct Case {
    const char* name;
    std::int64_t fromSecs, toSecs;
    QString claimedUri;
    const char* logged;
  };
  const Case cases[] = {
      {"expired", -2 * kDay, -kDay, {}, "80140000"},
      {"not-yet-valid", kDay, 2 * kDay, {}, "80140000"},
      {"wrong-uri", -kDay, 60 * kDay, QStringLiteral("urn:test:someone-else"), "ApplicationUri"},
  };
  for (const Case& c : cases) {
    const ClientCertificate client =
        makeCertificate(QString::fromLatin1(c.name), test::kSecureClientUri, c.fromSecs, c.toSecs);
    // The member persists across iterations, so every case sets it; an empty value makes the
    // client use its certificate's URI again.
    claimedApplicationUri = c.claimedUri;
    trust(client);
    EXPECT_TRUE(connect(client).startsWith("refused")) << c.name;
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.name;
  }
}

TEST_F(SecureEndpoint, CertificatesTheirCaRevokedAreRefused) {
  start();
  test::TestCertificateAuthority ca(QStringLiteral("Test plant CA"));
  // Only the CA's certificate is trusted; the two client certificates are accepted because that CA
  // issued them.
  folder.write(QStringLiteral("pki/trusted/certs/ca.der"), ca.certificateDer());
  const ClientCertificate kept = ca.issue(folder, QStringLiteral("kept"));
  const ClientCertificate revoked = ca.issue(folder, QStringLiteral("revoked"));
  ca.revoke(revoked);
  // Without a revocation list the CA's certificates are good, and the log says once that
  // nothing is checked.
  EXPECT_EQ(connect(kept), "ok 0");
  EXPECT_EQ(connect(revoked), "ok 0");
  // Two connections, yet exactly one line says that revocation is not checked.
  EXPECT_EQ(log.linesWith(QStringLiteral("нет списка отзыва")).size(), 1);

  const struct {
    const char* file;
    bool pem;
  } lists[] = {{"pki/trusted/crl/ca.crl", false}, {"pki/issuers/crl/ca.pem", true}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.file);
    // The trusted list is removed before each case, so the second case tests the PEM list in
    // pki/issuers/crl alone; in the first iteration there is nothing to remove yet.
    QFile::remove(folder.file(QStringLiteral("pki/trusted/crl/ca.crl")));
    folder.write(QString::fromLatin1(list.file), ca.revocationList(list.pem));
    // The count is taken before connecting, so the check proves this one refusal added exactly one
    // line.
    const auto refusals = log.linesWith(QStringLiteral("0x801D0000")).size();
    EXPECT_TRUE(connect(revoked).startsWith("refused connect"));
    EXPECT_EQ(log.linesWith(QStringLiteral("0x801D0000")).size(), refusals + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("certificate revoked")));
    EXPECT_EQ(connect(kept), "ok 0");
  }
  // Unlike an unknown certificate, a revoked one is not copied into the rejected folder.
  EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("pki/rejected/certs/") + revoked.fileName)));
}

TEST_F(SecureEndpoint, UserNamesAreCheckedAgainstTheUsersFile) {
  // Both the setting and the user must be in place before start(), since the endpoint reads them
  // when it starts.
  settings.allowAnonymous = false;
  QString error;
  ASSERT_TRUE(ua::UaUserStore(settings.usersFile).add(QStringLiteral("оператор"), "s3cret пароль", error))
      << error.toStdString();
  start();
  const ClientCertificate client = validCertificate(QStringLiteral("client"));
  trust(client);
  const auto user = [](const char* password) { return QJsonObject{{"name", "оператор"}, {"password", password}}; };
  for (const char* policy : {"Basic256Sha256", "Aes256_Sha256_RsaPss"}) {
    const QString uri = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#") + policy;
    EXPECT_EQ(connect(client, uri, QStringLiteral("SignAndEncrypt"), user("s3cret пароль")), "ok 0") << policy;
    // A wrong password passes the channel and fails only at the session stage.
    EXPECT_TRUE(connect(client, uri, QStringLiteral("Sign"), user("s3cret")).startsWith("refused session")) << policy;
  }
  // Over loopback's None channel the password still travels encrypted with the server's key.
  EXPECT_EQ(connect(client, QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None"), QStringLiteral("None"),
                    user("s3cret пароль")),
            "ok 0");
  EXPECT_TRUE(log.contains(QStringLiteral("пользователь «оператор» отклонён")));
  // With allowAnonymous off, the default connection without a user is refused at the session
  // stage.
  EXPECT_TRUE(connect(client).startsWith("refused session"));  // anonymous
}

TEST_F(SecureEndpoint, BeyondLoopbackNeitherNoneNorAnonymousUnlessAsked) {
  // Listening on every address rather than loopback alone.
  settings.listen = {QHostAddress(QHostAddress::Any)};
  start();
  const ClientCertificate client = validCertificate(QStringLiteral("client"));
  trust(client);
  EXPECT_TRUE(connect(client, QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None"), QStringLiteral("None"))
                  .startsWith("refused"));
  // Anonymous over a secure channel also fails, but at the session stage.
  EXPECT_TRUE(connect(client).startsWith("refused session"));
  // The first endpoint is destroyed before the second, with offerInsecure set, takes its place.
  endpoint.reset();

  settings.offerInsecure = true;
  start();
  EXPECT_EQ(connect(client, QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None"), QStringLiteral("None")),
            "ok 0");
  EXPECT_EQ(connect(client), "ok 0");
}

}  // namespace
}  // namespace kvel
