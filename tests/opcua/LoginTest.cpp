// Password logins from outside: guesses are slowed per address and per user name without
// keeping the real user out, every refusal is logged with its peer and channel, and a session
// ends when its user leaves the users file. In memory, on a hand-driven clock.
#include "UaServerFixture.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/security/UaEndpointSecurity.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityStatus.h"
#include "opc/ua/security/UaUserStore.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace kvel::test {
namespace {

using namespace ua;

constexpr char kName[] = "оператор";
constexpr char kPassword[] = "s3cret пароль";

class Logins : public UaServerFixture {
 protected:
  void SetUp() override {
    QString error;
    const std::int64_t now = m_clock.utcMSecsSinceEpoch() / 1000;
    ASSERT_TRUE(m_pki.loadOrCreateOwn({"server", "urn:test:server", {"localhost"}, now - 3600, now + 3600}, error));
    ASSERT_TRUE(m_users.add(QString::fromUtf8(kName), kPassword, error));
    m_security.pki = &m_pki;
    m_security.users = &m_users;
    m_security.log = &m_log;
    m_server.setSecurity(&m_security);
  }

  // A new session on `client`, activated with `password`; the answer once it has come, and
  // how long the clock had to run for it.
  struct Answer {
    std::uint32_t status = 0;
    std::int64_t waitedMs = 0;
  };
  Answer login(UaTestClient& client, const QByteArray& password) {
    const auto created = client.createSession();
    EXPECT_TRUE(created && created->serviceResult == status::Good);
    if (!created) return {status::Bad, 0};
    UaBinaryReader r(created->body, {}, created->offset);
    r.readNodeId();
    r.readNodeId();
    r.readDouble();
    const QByteArray nonce = r.readByteString();
    const UaSecurityPolicy& policy = securityPolicies().front();
    QByteArray secret(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(password.size() + nonce.size()), secret.data());
    const auto encrypted =
        crypto::rsaEncrypt(m_pki.ownCertificate().publicKey(), policy.asymmetricEncryption, secret + password + nonce);
    client.sendRequest(id::ActivateSessionRequest, [&](UaBinaryWriter& w) {
      w.writeNullString();
      w.writeNullByteString();
      w.writeEmptyArray();
      w.writeEmptyArray();
      w.writeEncoded(324, [&](UaBinaryWriter& token) {
        token.writeString(QStringLiteral("username"));
        token.writeString(QString::fromUtf8(kName));
        token.writeByteString(encrypted.value_or(QByteArray()));
        token.writeString(QString::fromLatin1(policy.asymmetricEncryptionUri));
      });
      w.writeNullString();
      w.writeNullByteString();
    });
    Answer answer;
    for (;;) {
      const auto responses = client.takeResponses();
      if (!responses.empty()) {
        answer.status = responses.front().serviceResult;
        return answer;
      }
      if (answer.waitedMs > 120000) return {status::BadTimeout, answer.waitedMs};
      m_clock.advance(250);
      answer.waitedMs += 250;
      m_server.tick();
    }
  }

  TempFolder m_folder;
  UaPki m_pki{m_folder.file(QStringLiteral("pki"))};
  UaUserStore m_users{m_folder.file(QStringLiteral("opcua-users"))};
  UaEndpointSecurity m_security;
};

TEST_F(Logins, GuessesWaitLongerAndLongerWhileTheRealUserGetsIn) {
  // A channel for each guess, as a script that reconnects would: the answers come all the same.
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 100; ++i) {
    UaTestClient stranger(m_server, QStringLiteral("10.0.0.66"));
    ASSERT_TRUE(stranger.connect());
    const Answer answer = login(stranger, QByteArray("guess ") + QByteArray::number(i));
    ASSERT_EQ(answer.status, status::BadUserAccessDenied) << i;
    waits.push_back(answer.waitedMs);
  }
  EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
  EXPECT_GE(waits.back(), 10 * std::max<std::int64_t>(waits.front(), 250));
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("OPC UA: пользователь «оператор» отклонён: 10.0.0.66, канал ")),
            100);
  EXPECT_EQ(m_log.lines.filter(QStringLiteral(", 0x801f0000 (ответ через ")).size(), 100);

  // The right password from another address is answered at once.
  UaTestClient user(m_server, QStringLiteral("10.0.0.7"));
  ASSERT_TRUE(user.connect());
  const Answer real = login(user, kPassword);
  EXPECT_EQ(real.status, status::Good);
  EXPECT_EQ(real.waitedMs, 0);
  // From the stranger's address, once its last refusal has been answered, it works too.
  UaTestClient stranger(m_server, QStringLiteral("10.0.0.66"));
  ASSERT_TRUE(stranger.connect());
  const Answer late = login(stranger, kPassword);
  EXPECT_EQ(late.status, status::Good);
}

TEST_F(Logins, ASessionEndsWhenItsUserLeavesOrChangesInTheFile) {
  const struct {
    const char* name;
    std::function<void(UaUserStore&)> change;
  } cases[] = {
      {"removed",
       [](UaUserStore& users) {
         QString e;
         users.remove(QString::fromUtf8(kName), e);
       }},
      {"new password",
       [](UaUserStore& users) {
         QString e;
         users.add(QString::fromUtf8(kName), "другой", e);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    ASSERT_TRUE(m_users.add(QString::fromUtf8(kName), kPassword, error));
    UaTestClient client(m_server, QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(client.connect());
    ASSERT_EQ(login(client, kPassword).status, status::Good);
    const auto browse = [&client] {
      return client.call(id::CloseSessionRequest, [](UaBinaryWriter& w) { w.writeBoolean(true); })->serviceResult;
    };
    c.change(m_users);
    EXPECT_EQ(browse(), status::BadSessionClosed);
    EXPECT_EQ(m_server.sessionCount(), 0u);
  }
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("OPC UA: сеанс session-")), 4);  // activated, closed; twice
  EXPECT_EQ(m_log.lines.filter(QStringLiteral("удалён или изменён в файле пользователей")).size(), 2);
}

TEST_F(Logins, AUsersFileOthersCanReadIsNotUsed) {
  QFile::setPermissions(m_users.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  UaTestClient client(m_server, QStringLiteral("10.0.0.7"));
  ASSERT_TRUE(client.connect());
  EXPECT_EQ(login(client, kPassword).status, status::BadUserAccessDenied);
  EXPECT_EQ(m_log.lines.filter(QStringLiteral("доступен другим")).size(), 1) << m_log.lines.join('\n').toStdString();
}

}  // namespace
}  // namespace kvel::test
