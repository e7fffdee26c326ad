// UA TCP and the secure channel: the handshake, chunks in both directions, and the faults of
// a peer that close its own connection and nothing else.
#include "UaServerFixture.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"

namespace kvel::test {
namespace {

using namespace ua;

// Reads the first UInt32 of an ERR frame's body, the status code that the tests compare with the
// one they expect.
std::uint32_t errorOf(const UaTestClient::Frame& frame) {
  UaBinaryReader r(frame.body);
  return r.readUInt32();
}

// Writes a ReadRequest body: maxAge 0, timestampsToReturn 2, then for each node a ReadValueId for
// its BrowseName with a null index range and an empty data encoding.
void readAll(UaBinaryWriter& w, const std::vector<NodeId>& nodes) {
  w.writeDouble(0);
  w.writeUInt32(2);
  w.writeArray(nodes, [](UaBinaryWriter& out, const NodeId& node) {
    out.writeNodeId(node);
    out.writeUInt32(static_cast<std::uint32_t>(AttributeId::BrowseName));
    out.writeNullString();
    out.writeQualifiedName({});
  });
}

class SecureChannel : public UaServerFixture {};

TEST_F(SecureChannel, HelloIsAcknowledgedWithTheSmallerBuffers) {
  UaTestClient client(m_server);
  client.sendRaw(UaTestClient::hello(16384));
  const auto frames = client.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, "ACK");
  UaBinaryReader r(frames[0].body);
  // The fields follow the UA TCP Acknowledge layout: protocol version, receive buffer, send
  // buffer, max message size, max chunk count.
  EXPECT_EQ(r.readUInt32(), 0u);
  EXPECT_EQ(r.readUInt32(), 8192u);  // receive: ours
  EXPECT_EQ(r.readUInt32(), 8192u);  // send: ours, below the client's 16384
  EXPECT_EQ(r.readUInt32(), 16384u);
  EXPECT_EQ(r.readUInt32(), 4u);
}

// Each case runs on its own connection beside a bystander that is already connected, so a fault
// must end only the faulty connection: the last frame is ERR with the case's status, the client is
// closed, and the bystander is still open.
TEST_F(SecureChannel, FaultsOfThePeerAnswerErrorAndCloseThatConnectionOnly) {
  struct Case {
    const char* name;
    std::function<QByteArray(UaTestClient&)> bytes;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"message before Hello", [](UaTestClient& c) { return c.message(1, "x"); }, status::BadTcpMessageTypeInvalid},
      {"chunk larger than the receive buffer",
       [](UaTestClient&) { return QByteArray::fromHex("48454c46") + QByteArray::fromHex("00300000"); },
       status::BadTcpMessageTooLarge},
      {"message before OpenSecureChannel", [](UaTestClient& c) { return UaTestClient::hello() + c.message(1, "x"); },
       status::BadTcpSecureChannelUnknown},
      {"Hello with tiny buffers", [](UaTestClient&) { return UaTestClient::hello(100); },
       status::BadTcpNotEnoughResources},
      {"renewal of a channel never issued", [](UaTestClient& c) { return UaTestClient::hello() + c.openRequest(1); },
       status::BadSecureChannelIdInvalid},
      {"unknown message type",
       [](UaTestClient&) { return UaTestClient::hello() + QByteArray::fromHex("58595a4608000000"); },
       status::BadTcpSecureChannelUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaTestClient bystander(m_server);
    ASSERT_TRUE(bystander.connect());
    UaTestClient client(m_server);
    // The lambda takes the client so that a case can build message frames for that client's
    // channel.
    client.sendRaw(c.bytes(client));
    const auto frames = client.takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().type, "ERR");
    EXPECT_EQ(errorOf(frames.back()), c.error);
    EXPECT_TRUE(client.closed());
    EXPECT_FALSE(bystander.closed());
  }
}

// Request 100 is sent as two 'C' chunks and then an 'A' chunk for the same request id, so its
// partial body must be dropped. Request 101, cut into 30-byte chunks, must then be the only one
// answered.
TEST_F(SecureChannel, RequestsInChunksAreAssembledAndAbortedOnesForgotten) {
  auto client = sessionClient();
  const auto readRequest = [&](std::uint32_t id) {
    return UaTestClient::request(id::ReadRequest, client->token(), id, [](UaBinaryWriter& w) {
      readAll(w, {NodeId::numericId(id::ObjectsFolder), NodeId::numericId(id::Server)});
    });
  };
  const QByteArray aborted = readRequest(100);
  client->sendRaw(client->chunk(100, aborted.left(20), 'C'));
  client->sendRaw(client->chunk(100, aborted.mid(20, 20), 'C'));
  client->sendRaw(client->chunk(100, QByteArray::fromHex("00000000") + "stop", 'A'));
  client->sendRaw(client->message(101, readRequest(101), 30));
  const auto responses = client->takeResponses();
  ASSERT_EQ(responses.size(), 1u);
  UaBinaryReader r(responses[0].body, {}, responses[0].offset);
  // There are two results, one per node. Each DataValue starts with an encoding-mask byte before
  // its Variant, so the first result is skipped and the second must hold the Server object's
  // BrowseName.
  ASSERT_EQ(r.readInt32(), 2);
  r.readByte();
  r.readVariant();
  r.readByte();
  EXPECT_EQ(r.readVariant(), ua::Variant::scalar(BuiltinType::QualifiedName, QualifiedName{0, "Server"}));
}

TEST_F(SecureChannel, TooManyChunksOrTooLargeARequestCloseTheChannel) {
  // The same 2000-node body is sent both times and only the chunk size changes. Small chunks raise
  // the chunk count, large ones keep it low, and either way the server must answer
  // BadRequestTooLarge and close the channel.
  for (qsizetype chunkBody : {qsizetype(8), qsizetype(8000)}) {
    SCOPED_TRACE(chunkBody);
    auto client = sessionClient();
    const QByteArray body = UaTestClient::request(id::ReadRequest, client->token(), 9, [](UaBinaryWriter& w) {
      readAll(w, std::vector<NodeId>(2000, NodeId::numericId(id::Server)));
    });
    client->sendRaw(client->message(9, body, chunkBody));
    const auto frames = client->takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().type, "ERR");
    EXPECT_EQ(errorOf(frames.back()), status::BadRequestTooLarge);
    EXPECT_TRUE(client->closed());
  }
}

TEST_F(SecureChannel, ManyUnfinishedRequestsCountTogether) {
  auto client = sessionClient();
  // Five requests are each left open with an empty 'C' chunk. No single one is large, yet together
  // they must reach a limit. The loop stops sending once the server has closed the connection.
  for (std::uint32_t id = 1; id <= 5 && !client->closed(); ++id) client->sendRaw(client->chunk(id, "", 'C'));
  const auto frames = client->takeFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(errorOf(frames.back()), status::BadRequestTooLarge);
  EXPECT_TRUE(client->closed());
}

// 600 ServerStatus reads make a response larger than one chunk. Every chunk but the last must be
// 'C', the last must be 'F', and each sequence number must be one more than the one before.
TEST_F(SecureChannel, LargeResponsesGoInChunksWithRisingSequenceNumbers) {
  auto client = sessionClient();
  client->sendRequest(id::ReadRequest, [](UaBinaryWriter& w) {
    readAll(w, std::vector<NodeId>(600, NodeId::numericId(id::ServerStatus)));
  });
  const auto frames = client->takeFrames();
  ASSERT_GE(frames.size(), 2u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].chunkType, i + 1 == frames.size() ? 'F' : 'C');
    if (i > 0) {
      EXPECT_EQ(frames[i].sequenceNumber, frames[i - 1].sequenceNumber + 1);
    }
  }
}

TEST_F(SecureChannel, ResponsesBeyondTheClientsLimitBecomeAFault) {
  UaTestClient client(m_server);
  // After a Hello built with 9000 as its second argument, the 600-node read must come back as a
  // ServiceFault with BadResponseTooLarge instead of the response itself.
  client.sendRaw(UaTestClient::hello(8192, 9000));
  client.sendRaw(client.openRequest());
  // Drains the ACK and OPN replies so that the session's answers are read on their own.
  client.takeFrames();
  ASSERT_TRUE(client.openSession());
  const auto response = client.call(id::ReadRequest, [](UaBinaryWriter& w) {
    readAll(w, std::vector<NodeId>(600, NodeId::numericId(id::ServerStatus)));
  });
  ASSERT_TRUE(response);
  EXPECT_EQ(response->typeId, id::ServiceFault);
  EXPECT_EQ(response->serviceResult, status::BadResponseTooLarge);
}

TEST_F(SecureChannel, RenewalKeepsTheChannelAndAnUnrenewedOneTimesOut) {
  UaTestClient client(m_server);
  ASSERT_TRUE(client.connect());
  // The channel is renewed only after 500 s, so a timeout counted from the renewal can be told
  // apart from one counted from the open. Counted from the open, the first tick would already fall
  // 1100 s in.
  m_clock.advance(500000);
  client.sendRaw(client.openRequest(1));
  ASSERT_EQ(client.takeFrames().size(), 1u);
  m_clock.advance(600000);  // within the renewed lifetime and a quarter
  m_server.tick();
  EXPECT_FALSE(client.closed());
  // This brings the clock to 800 s after the renewal with no further renewal, and this tick must
  // close the channel.
  m_clock.advance(200000);
  m_server.tick();
  EXPECT_TRUE(client.closed());
}

TEST_F(SecureChannel, AConnectionWithoutHelloTimesOut) {
  UaTestClient client(m_server);
  // 10001 ms with no bytes at all, one past 10 s: a single tick must close the connection.
  m_clock.advance(10001);
  m_server.tick();
  EXPECT_TRUE(client.closed());
}

}  // namespace
}  // namespace kvel::test
