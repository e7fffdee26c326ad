// The secure channel's checks, driven byte by byte: a client with its own certificate seals
// requests as an outside client does, and the test changes what it sealed.
#include "FakeItemServer.h"
#include "UaSecureTestClient.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/endpoint/UaEndpointSettings.h"
#include "opc/ua/endpoint/UaSecuritySetup.h"
#include "opc/ua/security/UaEndpointSecurity.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityStatus.h"
#include "opc/ua/security/UaUserStore.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kvel {
namespace {

using ua::UaSecurityMode;

// The request is valid from one hour before to one hour after the time of a freshly built
// ManualClock, counted in seconds since the epoch. localhost is its only host name.
ua::UaCertificateRequest request(const QString& name, const QString& uri) {
  const std::int64_t now = test::ManualClock().utcMSecsSinceEpoch() / 1000;
  return {name, uri, {QStringLiteral("localhost")}, now - 3600, now + 3600};
}

// Two PKIs in one temporary folder, plus a server that uses the server PKI; the client helper
// seals requests with the client PKI.
class ChannelSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    // loadOrCreateOwn makes a certificate and key on first use; on failure the test stops with the
    // reported error.
    ASSERT_TRUE(serverPki.loadOrCreateOwn(request("server", "urn:test:server"), error)) << error.toStdString();
    ASSERT_TRUE(clientPki.loadOrCreateOwn(request("client", "urn:test:client"), error)) << error.toStdString();
    // The client's certificate goes into the server's trusted folder so channels open; the
    // untrusted-client test removes it again. This step must follow the client's load, which
    // creates that certificate.
    folder.write(QStringLiteral("server/trusted/certs/client.der"), clientPki.ownCertificate().der());
    security.pki = &serverPki;
    security.log = &log;
    // The security is handed to the server only after its pki and log are set.
    server.setSecurity(&security);
  }

  std::unique_ptr<test::UaSecureTestClient> client(const ua::UaSecurityPolicy& policy, UaSecurityMode mode) {
    // Each client trusts the server's own certificate and seals with the given policy and mode;
    // open() must still be called before use.
    return std::make_unique<test::UaSecureTestClient>(server, clientPki, serverPki.ownCertificate(), policy, mode);
  }

  // Sends a GetEndpoints request sealed by `c`; answers the type of what came back.
  static QByteArray roundTrip(test::UaSecureTestClient& c) {
    c.sendRaw(c.sealed(test::UaSecureTestClient::getEndpointsRequest()));
    const auto frames = c.takeFrames();
    // Any count other than exactly one frame gives none, so a missing or doubled answer fails the
    // comparison with MSG.
    return frames.size() == 1 ? frames.front().type : QByteArray("none");
  }

  // Members are built in declaration order. The folder exists before the PKIs rooted in it, and
  // the server comes last because it takes items, clock and log.
  test::TempFolder folder;
  ua::UaPki serverPki{folder.file(QStringLiteral("server"))};
  ua::UaPki clientPki{folder.file(QStringLiteral("client"))};
  test::ManualClock clock;
  test::FakeItemServer items{{QStringLiteral("COM1(A).B(C №1).D")}};
  ua::UaEndpointSecurity security;
  test::RecordingLog log;  // the server's and the security's lines
  ua::UaServer server{items, clock, log, ua::UaServerLimits{}, QStringLiteral("opc.tcp://localhost:4840")};
};

// A keyBytes of 256 means a 2048-bit RSA key, and the key file must have mode 0600. A second UaPki
// over the same root must load the same certificate rather than make a new one.
TEST_F(ChannelSecurity, OwnCertificateIsMadeOnceWithAPrivateKeyOnlyItsOwnerReads) {
  const ua::UaCertificate& own = serverPki.ownCertificate();
  EXPECT_EQ(own.applicationUri(), "urn:test:server");
  EXPECT_EQ(ua::crypto::keyBytes(own.publicKey()), 256);
  struct stat key {};
  ASSERT_EQ(::stat(QFile::encodeName(serverPki.privateKeyPath()).constData(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  ua::UaPki again(serverPki.root());
  QString error;
  ASSERT_TRUE(again.loadOrCreateOwn(request("server", "urn:test:server"), error));
  EXPECT_EQ(again.ownCertificate().der(), own.der());
}

// Covers every policy in both secured modes. One altered chunk must bring an error frame, close
// only that channel and write one log line. A second channel with the same policy and mode must
// keep working.
TEST_F(ChannelSecurity, ATamperedChunkClosesItsChannelOnlyWithALogLine) {
  for (const ua::UaSecurityPolicy& policy : ua::securityPolicies()) {
    for (const UaSecurityMode mode : {UaSecurityMode::Sign, UaSecurityMode::SignAndEncrypt}) {
      SCOPED_TRACE(std::string(policy.uri) + (mode == UaSecurityMode::Sign ? " Sign" : " SignAndEncrypt"));
      auto victim = client(policy, mode);
      auto bystander = client(policy, mode);
      ASSERT_TRUE(victim->open());
      ASSERT_TRUE(bystander->open());
      // A clean request first, so the later failure comes from the change alone.
      EXPECT_EQ(roundTrip(*victim), "MSG");
      QByteArray chunk = victim->sealed(test::UaSecureTestClient::getEndpointsRequest());
      // Flips the lowest bit of the byte 40 from the end, a change the security checks have to
      // catch.
      chunk[chunk.size() - 40] = static_cast<char>(chunk.at(chunk.size() - 40) ^ 0x01);
      // Cleared so the count below sees only the lines the altered chunk caused.
      log.lines.clear();
      victim->sendRaw(chunk);
      const auto frames = victim->takeFrames();
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames.front().status, ua::status::BadSecurityChecksFailed);
      EXPECT_TRUE(victim->closed());
      ASSERT_EQ(log.lines.size(), 1);
      EXPECT_TRUE(log.lines.front().contains(QLatin1String("80130000"))) << log.lines.front().toStdString();
      EXPECT_EQ(roundTrip(*bystander), "MSG");
    }
  }
}

// Each case runs on a fresh SignAndEncrypt channel of the first policy, and the last frame back
// must be ERR with the case's status. In the replay case the first send is answered normally,
// hence back() rather than a frame count.
TEST_F(ChannelSecurity, ReplayedAndUnknownTokenChunksAreRefused) {
  const ua::UaSecurityPolicy& policy = ua::securityPolicies().front();
  struct Case {
    const char* name;
    std::function<void(test::UaSecureTestClient&)> send;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"replayed",
       [](test::UaSecureTestClient& c) {
         const QByteArray chunk = c.sealed(test::UaSecureTestClient::getEndpointsRequest());
         c.sendRaw(chunk);
         // The same bytes again carry a sequence number the server has already seen.
         c.sendRaw(chunk);
       },
       ua::status::BadSequenceNumberInvalid},
      {"unknown token",
       [](test::UaSecureTestClient& c) {
         QByteArray chunk = c.sealed(test::UaSecureTestClient::getEndpointsRequest());
         // Byte 12 is the lowest byte of the token id that follows the channel id, so adding 5
         // names a token the server never issued.
         chunk[12] = static_cast<char>(chunk.at(12) + 5);
         c.sendRaw(chunk);
       },
       ua::status::BadSecureChannelTokenUnknown},
      {"truncated",
       [](test::UaSecureTestClient& c) {
         // Keeps 40 bytes and writes 40 into the low bytes of the header's size field, so the
         // framing agrees and the failure has to come from the security checks.
         QByteArray chunk = c.sealed(test::UaSecureTestClient::getEndpointsRequest()).left(40);
         chunk[4] = 40;
         chunk[5] = 0;
         c.sendRaw(chunk);
       },
       ua::status::BadSecurityChecksFailed},
  };
  for (const Case& c : cases) {
    auto channel = client(policy, UaSecurityMode::SignAndEncrypt);
    ASSERT_TRUE(channel->open());
    c.send(*channel);
    const auto frames = channel->takeFrames();
    ASSERT_FALSE(frames.empty()) << c.name;
    EXPECT_EQ(frames.back().type, "ERR") << c.name;
    EXPECT_EQ(frames.back().status, c.status) << c.name;
  }
}

// A copy of a supported policy with only its URI changed to each SHA-1 policy, so the refusal
// rests on the URI alone. Both attempts must close the channel and leave two matching log lines.
TEST_F(ChannelSecurity, PoliciesBuiltOnSha1AreRefused) {
  for (const char* uri : {"http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15",
                          "http://opcfoundation.org/UA/SecurityPolicy#Basic256"}) {
    ua::UaSecurityPolicy sha1 = ua::securityPolicies().front();
    sha1.uri = uri;
    auto channel = client(sha1, UaSecurityMode::SignAndEncrypt);
    EXPECT_FALSE(channel->open()) << uri;
    EXPECT_TRUE(channel->closed()) << uri;
  }
  EXPECT_EQ(log.lines.filter(QStringLiteral("80550000")).size(), 2);
}

TEST_F(ChannelSecurity, ARenewedTokenTakesOverAndTheOldOneStaysUntilThen) {
  // Renewing with open(true) issues a new token id. A chunk sealed with the old id is still
  // answered, then the new id works, and the channel stays open throughout.
  auto channel = client(ua::securityPolicies().back(), UaSecurityMode::SignAndEncrypt);
  ASSERT_TRUE(channel->open());
  const std::uint32_t oldToken = channel->tokenId();
  ASSERT_TRUE(channel->open(true));
  EXPECT_NE(channel->tokenId(), oldToken);
  // sealed takes an explicit token id here, the one from before the renewal.
  channel->sendRaw(channel->sealed(test::UaSecureTestClient::getEndpointsRequest(), oldToken));
  EXPECT_EQ(channel->takeFrames().size(), 1u);
  EXPECT_EQ(roundTrip(*channel), "MSG");
  EXPECT_FALSE(channel->closed());
}

// Without the trusted copy the open fails. The client's certificate is saved under rejected, named
// by the hex of its thumbprint, and exactly two log lines appear.
TEST_F(ChannelSecurity, UntrustedClientIsRefusedAndItsCertificateKeptForReview) {
  QFile::remove(folder.file(QStringLiteral("server/trusted/certs/client.der")));
  auto channel = client(ua::securityPolicies().front(), UaSecurityMode::Sign);
  EXPECT_FALSE(channel->open());
  EXPECT_TRUE(channel->closed());
  const QString rejected = QStringLiteral("server/rejected/certs/%1.der")
                               .arg(QString::fromLatin1(clientPki.ownCertificate().thumbprint().toHex()));
  EXPECT_EQ(folder.read(rejected), clientPki.ownCertificate().der());
  ASSERT_EQ(log.lines.size(), 2);
  EXPECT_TRUE(log.lines.front().contains(QStringLiteral("отклонён"))) << log.lines.join('\n').toStdString();
}

// Each case bounds the rejected folder either by file count or by total bytes. Two hundred unknown
// certificates are checked, and the folder must keep the newest ones within both limits.
TEST(UaPkiRejected, KeepsTheNewestCertificatesWithinItsLimits) {
  const struct {
    const char* name;
    ua::UaRejectedLimits limits;
  } cases[] = {{"by count", {100, 1 << 20}}, {"by bytes", {1000, 40000}}};
  // One 2048-bit key signs every stranger, so only one key is generated. The names differ, which
  // gives each certificate its own thumbprint and file.
  const ua::PKey key = ua::generateRsaKey(2048);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    test::RecordingLog log;
    ua::UaPki pki(folder.file(QStringLiteral("pki")), c.limits);
    pki.setLog(&log);
    QString error;
    ASSERT_TRUE(pki.loadOrCreateOwn(request("server", "urn:test:server"), error));
    std::vector<QString> names;
    for (int i = 0; i < 200; ++i) {
      const auto stranger =
          ua::UaCertificate::create(key.get(), request(QStringLiteral("stranger %1").arg(i), "urn:test:x"));
      ASSERT_TRUE(stranger);
      // Checking each stranger is the only thing that puts it in the rejected folder.
      EXPECT_EQ(pki.check(*stranger, test::ManualClock().utcMSecsSinceEpoch() / 1000).status,
                ua::status::BadCertificateUntrusted);
      names.push_back(QString::fromLatin1(stranger->thumbprint().toHex()) + ".der");
    }
    const QFileInfoList kept = QDir(pki.rejectedFolder()).entryInfoList(QDir::Files);
    qint64 bytes = 0;
    for (const QFileInfo& file : kept) bytes += file.size();
    EXPECT_LE(kept.size(), c.limits.maxFiles);
    // At least 20 files must survive. Under 40000 bytes that needs each file below 2000 bytes; by
    // count, between 20 and 100 remain.
    EXPECT_GE(kept.size(), std::min(c.limits.maxFiles, 20));
    EXPECT_LE(bytes, c.limits.maxBytes);
    // The last certificate checked is kept and the first is gone, so pruning drops the oldest.
    EXPECT_TRUE(QFile::exists(pki.rejectedFolder() + '/' + names.back()));
    EXPECT_FALSE(QFile::exists(pki.rejectedFolder() + '/' + names.front()));
    EXPECT_TRUE(!log.lines.filter(QStringLiteral("удалено старых сертификатов")).isEmpty());
  }
}

// At start, UaSecuritySetup reports in its log a key file or a users file that group or others may
// read.
TEST(UaSecuritySetup, TellsOfAKeyAndAUsersFileOthersMayRead) {
  test::TempFolder folder;
  ua::UaEndpointSettings settings;
  settings.pkiFolder = folder.file(QStringLiteral("pki"));
  settings.usersFile = folder.file(QStringLiteral("opcua-users"));
  QString error;
  ASSERT_TRUE(ua::UaUserStore(settings.usersFile).add(QStringLiteral("anna"), "correct horse", error));
  // Each call builds a new setup over the same settings and returns only the lines that setup
  // logged.
  const auto linesAtStart = [&settings] {
    test::RecordingLog log;
    ua::UaSecuritySetup setup(settings, log);
    return log.lines;
  };
  EXPECT_EQ(linesAtStart(), QStringList{});  // the key is made readable by its owner only
  const auto openToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
  ASSERT_TRUE(QFile::setPermissions(settings.usersFile, openToAll));
  // This path exists only because the first setup created the key under pkiFolder.
  ASSERT_TRUE(QFile::setPermissions(settings.pkiFolder + QStringLiteral("/own/private/private.pem"), openToAll));
  const QStringList lines = linesAtStart();
  EXPECT_EQ(lines.filter(QStringLiteral("закрытый ключ")).size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter(QStringLiteral("входы по имени отклоняются")).size(), 1);
  // Once the users file is readable by others, even the correct password no longer passes.
  EXPECT_FALSE(ua::UaUserStore(settings.usersFile).check(QStringLiteral("anna"), "correct horse"));
}

// Users are stored as name, colon and salted hash. A name holding a colon is refused, the plain
// password never appears in the file, and group and others cannot read the file.
TEST(UaUserStore, KeepsSaltedHashesOnlyAndChecksThem) {
  test::TempFolder folder;
  ua::UaUserStore users(folder.file(QStringLiteral("opcua-users")));
  QString error;
  ASSERT_TRUE(users.add(QStringLiteral("anna"), "correct horse", error));
  ASSERT_TRUE(users.add(QStringLiteral("boris"), "correct horse", error));
  EXPECT_FALSE(users.add(QStringLiteral("a:b"), "x", error));
  const QByteArray file = folder.read(QStringLiteral("opcua-users"));
  EXPECT_FALSE(file.contains("correct horse"));
  // $y$ is the crypt prefix of yescrypt hashes.
  EXPECT_TRUE(file.contains("anna:$y$"));
  EXPECT_EQ(QFileInfo(users.path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  EXPECT_TRUE(users.check(QStringLiteral("anna"), "correct horse"));
  // A trailing space is enough to fail, and so is an unknown name.
  EXPECT_FALSE(users.check(QStringLiteral("anna"), "correct horse "));
  EXPECT_FALSE(users.check(QStringLiteral("carl"), "correct horse"));
  EXPECT_TRUE(users.remove(QStringLiteral("anna"), error));
  EXPECT_FALSE(users.check(QStringLiteral("anna"), "correct horse"));
  // After anna is removed, only boris is listed.
  EXPECT_EQ(users.names(), QStringList{QStringLiteral("boris")});
}

}  // namespace
}  // namespace kvel
