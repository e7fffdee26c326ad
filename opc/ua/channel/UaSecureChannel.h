#pragma once

#include "opc/ua/channel/UaInstant.h"
#include "opc/ua/channel/UaTransportLimits.h"
#include "opc/ua/security/UaChannelSecurity.h"
#include "opc/ua/security/UaEndpointSecurity.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace kvel::ua {

class UaSecureChannel;

// Where a channel's bytes go: the socket in the endpoint, a recording in tests.
class UaChannelOutput {
 public:
  virtual ~UaChannelOutput() = default;
  virtual void send(const QByteArray& bytes) = 0;
  // The connection is to be closed once what was sent has gone.
  virtual void close() = 0;
};

// Receives the requests that arrive complete on an open channel; `body` starts with the
// request's type id. The answer may come later through UaSecureChannel::sendResponse.
class UaRequestHandler {
 public:
  virtual ~UaRequestHandler() = default;
  virtual void handleRequest(UaSecureChannel& channel, std::uint32_t requestId, const QByteArray& body) = 0;
  // The channel's first OpenSecureChannel has been answered.
  virtual void channelOpened(UaSecureChannel& channel) = 0;
  // The channel closes because of `status`; `reason` says what failed.
  virtual void channelFailed(UaSecureChannel& channel, std::uint32_t status, const QString& reason) = 0;
};

// One UA TCP connection: Hello/Acknowledge, the secure channel (SecurityPolicy None, or one
// that signs and encrypts when the endpoint has a PKI), chunk assembly and chunking of
// answers. Any fault of the peer answers Error and closes this connection only.
class UaSecureChannel {
 public:
  UaSecureChannel(std::uint32_t channelId, UaChannelOutput& output, UaRequestHandler& handler,
                  const UaTransportLimits& limits, std::int64_t monotonicMs,
                  const UaEndpointSecurity* security = nullptr);

  std::uint32_t id() const { return m_channelId; }
  bool isClosed() const { return m_state == State::Closed; }
  // Hello and OpenSecureChannel are done: the connection is a client's, not a half-open socket.
  bool isOpen() const { return m_state == State::Open; }
  QString securityPolicyUri() const;
  QString securityModeName() const;
  QString endpointUrl() const { return m_endpointUrl; }
  // Null while the channel runs with SecurityPolicy None.
  const UaChannelSecurity* security() const { return m_secure.get(); }

  void receive(const QByteArray& bytes, const UaInstant& now);
  // Closes a channel whose Hello or token lifetime has run out; answers whether it did.
  bool expire(std::int64_t monotonicMs);
  // False when the answer is larger than the client accepts; nothing is then sent.
  bool sendResponse(std::uint32_t requestId, const QByteArray& body);
  std::uint32_t maxResponseSize() const;
  // Answers Error with `status` and closes; `reason` goes to the handler, not to the peer.
  void fail(std::uint32_t status, const QString& reason);
  // An Error message as it goes on the wire.
  static QByteArray errorMessage(std::uint32_t status);

 private:
  enum class State { AwaitHello, AwaitOpen, Open, Closed };
  struct Partial {
    QByteArray body;
    std::uint32_t chunks = 0;
  };

  void processFrame(const QByteArray& frame, const UaInstant& now);
  void onHello(const QByteArray& frame);
  void onOpen(const QByteArray& frame, const UaInstant& now);
  // The OpenSecureChannel request after its security header, opened under its policy.
  QByteArray openRequest(const QByteArray& frame, std::int64_t wallMs);
  void startSecurity(const QByteArray& policyUri, const QByteArray& certificate, const QByteArray& thumbprint,
                     std::int64_t wallMs);
  void onMessage(const QByteArray& frame, char chunkType, bool isClose);
  void checkSequenceNumber(std::uint32_t sequenceNumber);
  void sendChunks(const char* type, const QByteArray& securityHeader, std::uint32_t requestId, const QByteArray& body);
  // One whole chunk: message header, channel id, `securityHeader`, then `plain` (sequence
  // header and body) as the channel's security wants it.
  QByteArray seal(const char* type, char chunkType, const QByteArray& securityHeader, const QByteArray& plain) const;
  // How many body bytes a chunk takes.
  qsizetype chunkRoom(bool asymmetric, qsizetype securityHeaderSize) const;

  std::uint32_t m_channelId = 0;
  UaChannelOutput& m_output;
  UaRequestHandler& m_handler;
  UaTransportLimits m_limits;
  const UaEndpointSecurity* m_endpointSecurity = nullptr;
  std::unique_ptr<UaChannelSecurity> m_secure;
  State m_state = State::AwaitHello;
  QByteArray m_buffer;
  std::int64_t m_openedAtMs = 0;
  QString m_endpointUrl;
  // Negotiated with the client's Hello.
  std::uint32_t m_sendChunkSize = 0;
  std::uint32_t m_peerMaxMessageSize = 0;
  std::uint32_t m_peerMaxChunkCount = 0;
  // The security token.
  std::uint32_t m_tokenId = 0;
  std::uint32_t m_previousTokenId = 0;
  std::uint32_t m_sendTokenId = 0;  // the newest token once the client has used it
  std::int64_t m_tokenCreatedMs = 0;
  std::uint32_t m_tokenLifetimeMs = 0;
  std::uint32_t m_sendSequence = 0;
  std::uint32_t m_lastReceivedSequence = 0;
  bool m_anySequenceReceived = false;
  std::map<std::uint32_t, Partial> m_partials;  // by request id
};

}  // namespace kvel::ua
