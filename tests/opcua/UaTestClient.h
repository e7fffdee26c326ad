#pragma once

#include "UaTestConnection.h"

#include <QByteArray>

#include <deque>
#include <functional>

namespace kvel::test {

// A connection to a UaServer without sockets: it writes what a client would send and reads
// back what the server sent to it, frame by frame.
class UaTestClient final : public UaTestConnection {
 public:
  struct Frame {
    QByteArray type;  // "ACK", "ERR", "OPN", "MSG"
    char chunkType = 'F';
    std::uint32_t sequenceNumber = 0;
    std::uint32_t requestId = 0;
    QByteArray body;  // after the sequence header; the whole payload for ACK and ERR
  };
  struct Response {
    std::uint32_t typeId = 0;
    std::uint32_t serviceResult = 0;
    QByteArray body;
    qsizetype offset = 0;  // where the service's own fields start
  };

  explicit UaTestClient(ua::UaServer& server, const QString& peer = QStringLiteral("127.0.0.1"))
      : UaTestConnection(server, peer) {}

  static QByteArray hello(std::uint32_t receiveBufferSize = 65536, std::uint32_t maxMessageSize = 0,
                          std::uint32_t maxChunkCount = 0);
  QByteArray openRequest(std::uint32_t requestType = 0);
  // The frames of a None channel as any client writes them, for tests over real sockets.
  static QByteArray openFrame(std::uint32_t channelId, std::uint32_t sequence, std::uint32_t requestId,
                              std::uint32_t requestType = 0, std::uint32_t lifetimeMs = 600000);
  static QByteArray chunkFrame(std::uint32_t channelId, std::uint32_t tokenId, std::uint32_t sequence,
                               std::uint32_t requestId, const QByteArray& part, char chunkType = 'F');
  // The fields of a CreateSession asking for `timeoutMs`, and of an anonymous ActivateSession.
  static void writeCreateSession(ua::UaBinaryWriter& w, double timeoutMs = 60000);
  static void writeAnonymousActivation(ua::UaBinaryWriter& w);
  // The chunks of one MSG request, cut so each holds at most `chunkBody` bytes of body.
  QByteArray message(std::uint32_t requestId, const QByteArray& body, qsizetype chunkBody = 4096);
  QByteArray chunk(std::uint32_t requestId, const QByteArray& part, char chunkType);
  static QByteArray request(std::uint32_t typeId, const ua::NodeId& token, std::uint32_t handle,
                            const std::function<void(ua::UaBinaryWriter&)>& fields, std::uint32_t timeoutHintMs = 0);

  // Past a response's type id and header, to the service's own fields.
  static void skipResponseHeader(ua::UaBinaryReader& reader);
  // The frames the server has sent since the last call; several chunks stay several frames.
  std::vector<Frame> takeFrames();
  // Hello and OpenSecureChannel; false when the server did not answer them as expected.
  bool connect();
  // Sends a request and answers the one response that came for it; none when nothing came.
  std::optional<Response> call(std::uint32_t typeId, const std::function<void(ua::UaBinaryWriter&)>& fields);
  std::vector<Response> takeResponses();
  void sendRequest(std::uint32_t typeId, const std::function<void(ua::UaBinaryWriter&)>& fields,
                   std::uint32_t timeoutHintMs = 0);
  // CreateSession; when it succeeds, the session's token is used from then on.
  std::optional<Response> createSession(double timeoutMs = 60000);
  // CreateSession and ActivateSession (anonymous); the session's token is used from then on.
  bool openSession();
  ua::NodeId token() const { return m_token; }

 private:
  ua::NodeId m_token;
};

}  // namespace kvel::test
