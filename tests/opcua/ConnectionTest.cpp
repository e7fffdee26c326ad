// Who gets a connection when places run out, and what the diagnostic log learns of channels,
// sessions and the faults that close channels. In memory, with peers named by address.
#include "UaServerFixture.h"

#include "opc/ua/encoding/UaIds.h"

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

TEST_F(Connections, IdleSocketsMakeRoomAndOnePeerCannotTakeEveryPlace) {
  // A third socket from an address with two idle ones pushes out the older idle one.
  UaTestClient idle(m_server, QStringLiteral("10.0.0.9"));
  UaTestClient second(m_server, QStringLiteral("10.0.0.9"));
  UaTestClient third(m_server, QStringLiteral("10.0.0.9"));
  EXPECT_TRUE(idle.closed());
  EXPECT_EQ(idle.takeFrames().at(0).type, "ERR");
  EXPECT_FALSE(second.closed());
  ASSERT_NE(third.connection(), 0u);
  // With both its places holding open channels, the address gets no more.
  ASSERT_TRUE(second.connect());
  ASSERT_TRUE(third.connect());
  UaTestClient refused(m_server, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(refused.connection(), 0u);

  // Other addresses still get in; at the total cap the connection that has not opened a
  // channel goes, not an open one.
  UaTestClient halfOpen(m_server, QStringLiteral("10.0.0.7"));
  UaTestClient open(m_server, QStringLiteral("10.0.0.8"));
  ASSERT_TRUE(open.connect());
  UaTestClient late(m_server, QStringLiteral("10.0.0.6"));
  EXPECT_TRUE(halfOpen.closed());
  ASSERT_NE(late.connection(), 0u);
  ASSERT_TRUE(late.connect());
  EXPECT_EQ(m_server.connectionCount(), 4u);

  // Every place holds an open channel: newcomers are refused, and the log says so once per address.
  UaTestClient full(m_server, QStringLiteral("10.0.0.5"));
  UaTestClient fullAgain(m_server, QStringLiteral("10.0.0.5"));
  EXPECT_EQ(full.connection(), 0u);
  EXPECT_EQ(fullAgain.connection(), 0u);
  EXPECT_EQ(m_log.count(QStringLiteral("OPC UA: соединение с 10.0.0.5 отклонено: предел соединений (4) занят открытыми каналами")), 1);
  EXPECT_EQ(m_log.count(QStringLiteral(
                "OPC UA: соединение с 10.0.0.9 отклонено: предел соединений с одного адреса (2) занят открытыми каналами")),
            1);
  EXPECT_FALSE(second.closed() || third.closed() || open.closed() || late.closed());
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
  EXPECT_EQ(m_log.lines, (QStringList{
                             QStringLiteral("OPC UA: канал 1 открыт: 10.0.0.9, ") + none,
                             QStringLiteral("OPC UA: сеанс session-1 активирован на канале 1 (10.0.0.9): анонимно"),
                             QStringLiteral("OPC UA: сеанс session-1 закрыт клиентом"),
                             QStringLiteral("OPC UA: канал 2 открыт: 10.0.0.8, ") + none,
                             QStringLiteral("OPC UA: сеанс session-2 активирован на канале 2 (10.0.0.8): анонимно"),
                             QStringLiteral("OPC UA: канал 1 (10.0.0.9) закрыт из-за ошибки 0x800A0000: Secure channel timed out"),
                             QStringLiteral("OPC UA: канал 2 (10.0.0.8) закрыт из-за ошибки 0x800A0000: Secure channel timed out"),
                             QStringLiteral("OPC UA: сеанс session-2 закрыт: клиент молчал дольше срока сеанса"),
                             QStringLiteral("OPC UA: канал 2 закрыт: 10.0.0.8"),
                             QStringLiteral("OPC UA: канал 1 закрыт: 10.0.0.9"),
                             QStringLiteral("OPC UA: канал 3 (10.0.0.7) закрыт из-за ошибки 0x807E0000: Hello expected"),
                         }))
      << m_log.lines.join('\n').toStdString();
}

}  // namespace
}  // namespace kvel::test
