// Floods of connections and sessions without a login, sent as raw frames over real loopback
// sockets from several source addresses, against the endpoint's own thread; node-opcua's
// client then shows a good client still gets in.
#include "FakeItemServer.h"
#include "UaTestClient.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/RecordingLog.h"

#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace kvel::test {
namespace {

using namespace ua;

constexpr int kWaitMs = 10000;

// A client that writes frames itself: Hello, OpenSecureChannel (None) and requests.
class RawClient {
 public:
  struct Frame {
    QByteArray type;
    QByteArray body;  // after the message header
  };

  bool connect(quint16 port, const QString& source = {}) {
    if (!source.isEmpty() && !m_socket.bind(QHostAddress(source))) return false;
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(kWaitMs);
  }
  void send(const QByteArray& bytes) {
    m_socket.write(bytes);
    m_socket.waitForBytesWritten(kWaitMs);
  }
  std::optional<Frame> frame() {
    while (m_socket.bytesAvailable() < 8 && m_socket.waitForReadyRead(kWaitMs)) {
    }
    if (m_socket.bytesAvailable() < 8) return std::nullopt;
    const QByteArray head = m_socket.peek(8);
    const std::uint32_t size = qFromLittleEndian<quint32>(head.constData() + 4);
    while (m_socket.bytesAvailable() < size && m_socket.waitForReadyRead(kWaitMs)) {
    }
    const QByteArray whole = m_socket.read(size);
    return Frame{whole.left(3), whole.mid(8)};
  }
  // Hello and OpenSecureChannel asking for an hour's token; false unless both are answered.
  bool open(std::uint32_t* revisedLifetimeMs = nullptr) {
    send(UaTestClient::hello());
    const auto ack = frame();
    send(UaTestClient::openFrame(0, ++m_sequence, ++m_requestId, 0, 3600000));
    const auto opened = frame();
    if (!ack || ack->type != "ACK" || !opened || opened->type != "OPN") return false;
    UaBinaryReader r(opened->body);
    r.readUInt32();
    for (int i = 0; i < 3; ++i) r.readByteString();
    r.readUInt32();
    r.readUInt32();
    UaTestClient::skipResponseHeader(r);
    r.readUInt32();
    m_channelId = r.readUInt32();
    m_tokenId = r.readUInt32();
    r.readDateTime();
    const std::uint32_t lifetime = r.readUInt32();
    if (revisedLifetimeMs) *revisedLifetimeMs = lifetime;
    return true;
  }
  void request(std::uint32_t typeId, const NodeId& token, const std::function<void(UaBinaryWriter&)>& fields) {
    ++m_requestId;
    send(UaTestClient::chunkFrame(m_channelId, m_tokenId, ++m_sequence, m_requestId,
                                  UaTestClient::request(typeId, token, m_requestId, fields)));
  }
  // The service result of the next answer, and the reader past its header.
  std::uint32_t answer(NodeId* sessionToken = nullptr) {
    const auto reply = frame();
    if (!reply || reply->type != "MSG") return status::Bad;
    UaBinaryReader r(reply->body, {}, 16);
    r.readNodeId();
    r.readDateTime();
    r.readUInt32();
    const std::uint32_t result = r.readStatusCode();
    if (sessionToken && result == status::Good) {
      r.skipDiagnosticInfo();
      r.readArray([](UaBinaryReader& in) { return in.readString(); });
      r.readExtensionObject();
      r.readNodeId();
      *sessionToken = r.readNodeId();
    }
    return result;
  }
  // A channel with an anonymous session: a client at work.
  bool holdSession(quint16 port) {
    if (!connect(port) || !open()) return false;
    NodeId token;
    request(id::CreateSessionRequest, {}, [](UaBinaryWriter& w) { UaTestClient::writeCreateSession(w); });
    if (answer(&token) != status::Good) return false;
    request(id::ActivateSessionRequest, token, UaTestClient::writeAnonymousActivation);
    return answer() == status::Good;
  }
  QTcpSocket& socket() { return m_socket; }

 private:
  QTcpSocket m_socket;
  std::uint32_t m_channelId = 0;
  std::uint32_t m_tokenId = 0;
  std::uint32_t m_sequence = 0;
  std::uint32_t m_requestId = 0;
};

class LockOut : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nodeClientMissing().isEmpty()) << nodeClientMissing().toStdString(); }
  void start() {
    settings.port = 0;
    endpoint = std::make_unique<UaEndpoint>(items, clock, log, settings);
    ASSERT_TRUE(endpoint->start());
  }
  QString goodClient() {
    return runNodeScript(QStringLiteral("secure.js"), {endpoint->endpointUrl(), QStringLiteral("{}")});
  }

  FakeItemServer items{{QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Давление")}};
  SystemClock clock;
  ThreadRecordingLog log;
  UaEndpointSettings settings;
  std::unique_ptr<UaEndpoint> endpoint;
};

TEST_F(LockOut, FloodsWithoutALoginLeaveRoomForAGoodClient) {
  start();
  // One None channel asks for a hundred sessions of an hour and activates none.
  RawClient greedy;
  std::uint32_t lifetime = 0;
  ASSERT_TRUE(greedy.connect(endpoint->port()) && greedy.open(&lifetime));
  EXPECT_EQ(lifetime, 600000u);
  int created = 0;
  int refused = 0;
  for (int i = 0; i < 100; ++i)
    greedy.request(id::CreateSessionRequest, {},
                   [](UaBinaryWriter& w) { UaTestClient::writeCreateSession(w, 3600000); });
  for (int i = 0; i < 100; ++i) {
    const std::uint32_t result = greedy.answer();
    created += result == status::Good;
    refused += result == status::BadTooManySessions;
  }
  EXPECT_EQ(created, 10);
  EXPECT_EQ(refused, 90);

  // Twenty bare channels from the good client's address, and 120 from as many others.
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 140; ++i) {
    crowd.push_back(std::make_unique<RawClient>());
    const QString source = i < 20 ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.1.%1").arg(i - 19);
    ASSERT_TRUE(crowd.back()->connect(endpoint->port(), source)) << i;
    EXPECT_TRUE(crowd.back()->open()) << i;
  }
  EXPECT_EQ(goodClient(), "ok 0");
}

TEST_F(LockOut, ANewcomerRefusedForWantOfPlacesGetsAnErrorMessage) {
  settings.limits.maxChannels = 2;
  settings.limits.maxChannelsPerPeer = 2;
  start();
  RawClient first;
  RawClient second;
  ASSERT_TRUE(first.holdSession(endpoint->port()));
  ASSERT_TRUE(second.holdSession(endpoint->port()));
  RawClient newcomer;
  ASSERT_TRUE(newcomer.connect(endpoint->port()));
  const auto refusal = newcomer.frame();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->type, "ERR");
  EXPECT_EQ(UaBinaryReader(refusal->body).readStatusCode(), status::BadTcpNotEnoughResources);
  // Then the server closes the connection.
  if (newcomer.socket().state() != QAbstractSocket::UnconnectedState) newcomer.socket().waitForDisconnected(kWaitMs);
  EXPECT_EQ(newcomer.socket().error(), QAbstractSocket::RemoteHostClosedError);
}

}  // namespace
}  // namespace kvel::test
