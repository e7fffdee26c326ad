// Who gets a connection when places run out, and what the diagnostic log learns of channels,
// sessions and the faults that close channels. In memory, with peers named by address.
#include "UaServerFixture.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"

#include <algorithm>

namespace kvel::test {
namespace {

using namespace ua;

UaServerLimits fourPlacesTwoPerPeer() {
  UaServerLimits limits = UaServerFixture::smallLimits();
  limits.maxChannels = 4;
  limits.maxChannelsPerPeer = 2;
  return limits;
}

class Connections : public UaServerFixture {
 protected:
  Connections() : UaServerFixture(fourPlacesTwoPerPeer()) {}
};

// A connection that holds a client's work: an open channel with an activated session.
bool holdsSession(UaTestClient& client) { return client.connect() && client.openSession(); }

TEST_F(Connections, IdleSocketsMakeRoomAndOnePeerCannotTakeEveryPlace) {
  // A third socket from an address with two idle ones pushes out the older idle one.
  UaTestClient idle(m_server, QStringLiteral("10.0.0.9"));
  UaTestClient second(m_server, QStringLiteral("10.0.0.9"));
  UaTestClient third(m_server, QStringLiteral("10.0.0.9"));
  EXPECT_TRUE(idle.closed());
  EXPECT_EQ(idle.takeFrames().at(0).type, "ERR");
  EXPECT_FALSE(second.closed());
  ASSERT_NE(third.connection(), 0u);
  // With both its places holding sessions, the address gets no more, and is told so.
  ASSERT_TRUE(holdsSession(second));
  ASSERT_TRUE(holdsSession(third));
  UaTestClient refused(m_server, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(refused.connection(), 0u);
  EXPECT_TRUE(refused.closed());
  const auto refusal = refused.takeFrames();
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].type, "ERR");
  EXPECT_EQ(UaBinaryReader(refusal[0].body).readStatusCode(), status::BadTcpNotEnoughResources);

  // Other addresses still get in; at the total cap the connection that has not opened a
  // channel goes, not one with a session.
  UaTestClient halfOpen(m_server, QStringLiteral("10.0.0.7"));
  UaTestClient open(m_server, QStringLiteral("10.0.0.8"));
  ASSERT_TRUE(holdsSession(open));
  UaTestClient late(m_server, QStringLiteral("10.0.0.6"));
  EXPECT_TRUE(halfOpen.closed());
  ASSERT_NE(late.connection(), 0u);
  ASSERT_TRUE(holdsSession(late));
  EXPECT_EQ(m_server.connectionCount(), 4u);

  // Every place holds a session: newcomers are refused, and the log says so once per address.
  UaTestClient full(m_server, QStringLiteral("10.0.0.5"));
  UaTestClient fullAgain(m_server, QStringLiteral("10.0.0.5"));
  EXPECT_EQ(full.connection(), 0u);
  EXPECT_EQ(fullAgain.connection(), 0u);
  EXPECT_EQ(m_log.count(QStringLiteral(
                "OPC UA: соединение с 10.0.0.5 отклонено: предел соединений (4) занят открытыми каналами")),
            1);
  EXPECT_EQ(
      m_log.count(QStringLiteral(
          "OPC UA: соединение с 10.0.0.9 отклонено: предел соединений с одного адреса (2) занят открытыми каналами")),
      1);
  EXPECT_FALSE(second.closed() || third.closed() || open.closed() || late.closed());
}

TEST_F(Connections, BareNoneChannelsGiveWayToClientsWithSessions) {
  // One address: a client with a session, and a channel opened and left bare beside it.
  UaTestClient client(m_server, QStringLiteral("10.0.0.9"));
  ASSERT_TRUE(holdsSession(client));
  UaTestClient bare(m_server, QStringLiteral("10.0.0.9"));
  ASSERT_TRUE(bare.connect());
  UaTestClient again(m_server, QStringLiteral("10.0.0.9"));
  EXPECT_TRUE(bare.closed());
  ASSERT_TRUE(holdsSession(again));

  // Bare channels from other addresses fill the rest; a newcomer takes the oldest one's place.
  UaTestClient bareA(m_server, QStringLiteral("10.0.0.1"));
  UaTestClient bareB(m_server, QStringLiteral("10.0.0.2"));
  ASSERT_TRUE(bareA.connect() && bareB.connect());
  UaTestClient newcomer(m_server, QStringLiteral("10.0.0.3"));
  EXPECT_TRUE(bareA.closed());
  EXPECT_FALSE(bareB.closed());
  ASSERT_TRUE(holdsSession(newcomer));
  EXPECT_FALSE(client.closed() || again.closed());
}

double revisedTimeout(const UaTestClient::Response& created) {
  UaBinaryReader r(created.body, {}, created.offset);
  r.readNodeId();
  r.readNodeId();
  return r.readDouble();
}

UaServerLimits fiftySessionsPerPeer() {
  UaServerLimits limits = UaServerFixture::smallLimits();
  limits.maxSessionsPerPeer = 50;
  return limits;
}

class Sessions : public UaServerFixture {
 protected:
  Sessions() : UaServerFixture(fiftySessionsPerPeer()) {}
};

TEST_F(Sessions, NeverActivatedOnesCannotFillTheTable) {
  // One channel asks for a hundred sessions of an hour each and activates none.
  UaTestClient greedy(m_server, QStringLiteral("10.0.0.9"));
  ASSERT_TRUE(greedy.connect());
  std::vector<std::uint32_t> results;
  for (int i = 0; i < 100; ++i) {
    const auto created = greedy.createSession(3600000);
    ASSERT_TRUE(created);
    results.push_back(created->serviceResult);
    if (created->serviceResult == status::Good) {
      EXPECT_EQ(revisedTimeout(*created), kDefaultMaxSessionTimeoutMs);
    }
  }
  EXPECT_EQ(std::count(results.begin(), results.end(), status::Good), 10);
  EXPECT_EQ(std::count(results.begin(), results.end(), status::BadTooManySessions), 90);

  // More channels of one address, then of others, up to the table's size: the oldest sessions
  // not activated make room, so a good client still gets in.
  std::vector<std::unique_ptr<UaTestClient>> crowd;
  for (int i = 0; i < 20; ++i) {
    if (i == 10) {
      EXPECT_EQ(m_server.sessionCount(), 50u);  // the cap of one address
    }
    crowd.push_back(std::make_unique<UaTestClient>(m_server, QStringLiteral("10.0.0.%1").arg(i < 10 ? 9 : 1 + i)));
    ASSERT_TRUE(crowd.back()->connect());
    for (int k = 0; k < 10; ++k) crowd.back()->createSession();
  }
  EXPECT_EQ(m_server.sessionCount(), m_server.limits().maxSessions);
  const auto good = sessionClient();

  // Sessions not activated within seconds end, in one log line.
  m_clock.advance(m_server.limits().activationTimeoutMs + 1);
  m_server.tick();
  EXPECT_EQ(m_server.sessionCount(), 1u);
  EXPECT_EQ(m_log.count(QStringLiteral("OPC UA: сеансов закрыто без ActivateSession за 5000 мс: 99")), 1)
      << m_log.lines.join('\n').toStdString();
  EXPECT_TRUE(good->call(id::CloseSessionRequest, [](UaBinaryWriter& w) { w.writeBoolean(true); }));
}

// The wall clock stepped two hours forward, then four back: the session and its channel live
// on and answers carry the wall time; the session still ends its time-out after the client's
// last word, counted on the monotonic clock.
TEST_F(Connections, AStepOfTheWallClockLosesNoSessionAndStretchesNoTimeOut) {
  const auto client = sessionClient();
  const auto readServerName = [&] {
    return client->call(id::ReadRequest, [](UaBinaryWriter& w) {
      w.writeDouble(0);
      w.writeUInt32(2);
      w.writeArray(std::vector<NodeId>{NodeId::numericId(id::Server)}, [](UaBinaryWriter& out, const NodeId& node) {
        out.writeNodeId(node);
        out.writeUInt32(static_cast<std::uint32_t>(AttributeId::BrowseName));
        out.writeNullString();
        out.writeQualifiedName({});
      });
    });
  };
  for (const std::int64_t stepMs : {std::int64_t{2} * 3600000, std::int64_t{-4} * 3600000}) {
    m_clock.set(m_clock.now().addMSecs(stepMs));
    m_clock.advance(1000);
    m_server.tick();
    const auto answer = readServerName();
    ASSERT_TRUE(answer) << stepMs;
    EXPECT_EQ(answer->serviceResult, status::Good) << stepMs;
    UaBinaryReader r(answer->body);
    r.readNodeId();
    EXPECT_EQ(r.readDateTime(), dateTimeFromUtcMs(m_clock.utcMSecsSinceEpoch())) << stepMs;
    EXPECT_FALSE(client->closed()) << stepMs;
  }
  EXPECT_EQ(m_server.sessionCount(), 1u);
  m_clock.advance(60000);
  m_server.tick();
  EXPECT_EQ(m_server.sessionCount(), 1u);
  m_clock.advance(1);
  m_server.tick();
  EXPECT_EQ(m_server.sessionCount(), 0u);
}

TEST_F(Connections, TheLogTellsOfChannelsSessionsAndFaults) {
  {
    UaTestClient client(m_server, QStringLiteral("10.0.0.9"));
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.openSession());
    ASSERT_TRUE(client.call(id::CloseSessionRequest, [](UaBinaryWriter& w) { w.writeBoolean(true); }));
    UaTestClient silent(m_server, QStringLiteral("10.0.0.8"));
    ASSERT_TRUE(silent.connect());
    ASSERT_TRUE(silent.openSession());
    m_clock.advance(3600001);  // past the longest session time-out, and past the channel's token
    m_server.tick();
  }
  UaTestClient faulty(m_server, QStringLiteral("10.0.0.7"));
  faulty.sendRaw(QByteArray("MSGF\x0c\0\0\0\0\0\0\0", 12));
  EXPECT_TRUE(faulty.closed());

  const QString none = QStringLiteral("политика http://opcfoundation.org/UA/SecurityPolicy#None, режим None");
  EXPECT_EQ(m_log.lines,
            (QStringList{
                QStringLiteral("OPC UA: канал 1 открыт: 10.0.0.9, ") + none,
                QStringLiteral("OPC UA: сеанс session-1 активирован на канале 1 (10.0.0.9): анонимно"),
                QStringLiteral("OPC UA: сеанс session-1 закрыт клиентом"),
                QStringLiteral("OPC UA: канал 2 открыт: 10.0.0.8, ") + none,
                QStringLiteral("OPC UA: сеанс session-2 активирован на канале 2 (10.0.0.8): анонимно"),
                QStringLiteral("OPC UA: канал 1 (10.0.0.9) закрыт из-за ошибки 0x800A0000: Secure channel timed out"),
                QStringLiteral("OPC UA: канал 2 (10.0.0.8) закрыт из-за ошибки 0x800A0000: Secure channel timed out"),
                QStringLiteral("OPC UA: сеанс session-2 закрыт: клиент молчал дольше срока сеанса"),
                QStringLiteral("OPC UA: канал 3 (10.0.0.7) закрыт из-за ошибки 0x807E0000: Hello expected"),
            }))
      << m_log.lines.join('\n').toStdString();
}

}  // namespace
}  // namespace kvel::test
