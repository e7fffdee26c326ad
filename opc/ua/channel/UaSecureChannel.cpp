/*
 * Runs one UA TCP connection as a state machine: AwaitHello, AwaitOpen, Open, Closed. Incoming
 * bytes collect in a buffer, are cut into frames by the size in each header, and go to onHello,
 * onOpen or onMessage by message type. Message chunks collect per request id until the final
 * chunk, which goes to the handler. Answers are cut into chunks sized from the Hello values and
 * sealed under the current token. Any DecodeError thrown along the way ends in fail(), which sends
 * an Error message, clears the buffers and closes only this connection.
 */
#include "opc/ua/channel/UaSecureChannel.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaServiceHeader.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/security/UaPki.h"
#include "opc/ua/security/UaSecurityStatus.h"

#include <QtEndian>

#include <algorithm>

namespace kvel::ua {

namespace {
const QByteArray kSecurityPolicyNone = QByteArrayLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");
// Three type bytes, one chunk-type byte and a four-byte little-endian size.
constexpr std::uint32_t kHeaderSize = 8;
// The smallest receive or send buffer a client's Hello may announce.
constexpr std::uint32_t kMinBufferSize = 8192;
// Message header, channel id, token id, sequence header: what a symmetric chunk spends before its body.
constexpr std::uint32_t kSymmetricOverhead = 24;
// Sequence number and request id, which each chunk carries before its body bytes.
constexpr qsizetype kSequenceHeaderSize = 8;
// Outgoing sequence numbers go back to 1 once they reach this value. Incoming ones may drop below
// 1024 only after the last one passed it. Example: after 4294966272 the next sent number is 1, and
// a peer accepts 5 after 4294966300.
constexpr std::uint32_t kSequenceWrapLimit = 0xFFFFFFFFu - 1024;

QByteArray frameType(const QByteArray& frame) { return frame.left(3); }

// Builds the 8-byte header: type, chunk type 'F', 'C' or 'A', then the whole chunk size in
// little-endian byte order.
QByteArray header(const char* type, char chunkType, std::uint32_t size) {
  QByteArray out(type, 3);
  out.append(chunkType);
  char bytes[4];
  qToLittleEndian<quint32>(size, bytes);
  out.append(bytes, 4);
  return out;
}
}  // namespace

UaSecureChannel::UaSecureChannel(std::uint32_t channelId, UaChannelOutput& output, UaRequestHandler& handler,
                                 const UaTransportLimits& limits, std::int64_t monotonicMs,
                                 const UaEndpointSecurity* security)
    : m_channelId(channelId),
      m_output(output),
      m_handler(handler),
      m_limits(limits),
      m_endpointSecurity(security),
      m_openedAtMs(monotonicMs) {}

QString UaSecureChannel::securityPolicyUri() const {
  return m_secure ? m_secure->policy().uriText() : kSecurityPolicyNoneUri;
}

QString UaSecureChannel::securityModeName() const {
  if (!m_secure) return QStringLiteral("None");
  return m_secure->mode() == UaSecurityMode::Sign ? QStringLiteral("Sign") : QStringLiteral("SignAndEncrypt");
}

// The body is a status code and a null reason string, so the size is 8 + 4 + 4 = 16.
QByteArray UaSecureChannel::errorMessage(std::uint32_t status) {
  // The status code only: what exactly failed, about a certificate above all, is for the log.
  UaBinaryWriter body;
  body.writeStatusCode(status);
  body.writeNullString();
  return header("ERR", 'F', kHeaderSize + static_cast<std::uint32_t>(body.size())) + body.data();
}

// Returns early once Closed, so a second failure neither notifies the handler again nor sends a
// second Error. The handler hears of the failure before the Error goes out and the output closes.
void UaSecureChannel::fail(std::uint32_t status, const QString& reason) {
  if (m_state == State::Closed) return;
  m_handler.channelFailed(*this, status, reason);
  m_output.send(errorMessage(status));
  m_state = State::Closed;
  m_partials.clear();
  m_buffer.clear();
  m_output.close();
}

// Bytes may arrive in any split. The loop takes out every complete frame and leaves a partial one
// buffered until more bytes come. It stops once a frame closes the channel, so nothing after a CLO
// or a failure is processed.
void UaSecureChannel::receive(const QByteArray& bytes, const UaInstant& now) {
  if (m_state == State::Closed) return;
  m_buffer.append(bytes);
  while (m_state != State::Closed && m_buffer.size() >= kHeaderSize) {
    const std::uint32_t size = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
    // The size is checked before waiting for the rest of the frame, so a bad header fails at once
    // rather than buffering up to a huge length. A size below 8 could not hold its own header.
    if (size < kHeaderSize || size > m_limits.receiveBufferSize) {
      fail(status::BadTcpMessageTooLarge, QStringLiteral("Chunk size out of range"));
      return;
    }
    if (static_cast<std::uint32_t>(m_buffer.size()) < size) return;
    const QByteArray frame = m_buffer.left(size);
    m_buffer.remove(0, size);
    try {
      processFrame(frame, now);
    } catch (const DecodeError& error) {
      fail(error.status(), QString::fromLatin1(error.what()));
    }
  }
}

// Before Open, the clock runs from construction, so a socket that never completes Hello and
// OpenSecureChannel is dropped. Once Open, it runs from the newest token. Example: a 60000 ms
// lifetime closes the channel once more than 75000 ms pass with no renewal.
bool UaSecureChannel::expire(std::int64_t monotonicMs) {
  if (m_state == State::Closed) return false;
  const bool helloLate = m_state != State::Open && monotonicMs - m_openedAtMs > m_limits.helloTimeoutMs;
  // A token is good for its lifetime and a quarter more, for the renewal to arrive.
  const bool tokenLate = m_state == State::Open && monotonicMs - m_tokenCreatedMs > m_tokenLifetimeMs * 5 / 4;
  if (!helloLate && !tokenLate) return false;
  fail(status::BadTimeout, QStringLiteral("Secure channel timed out"));
  return true;
}

void UaSecureChannel::processFrame(const QByteArray& frame, const UaInstant& now) {
  const QByteArray type = frameType(frame);
  const char chunkType = frame.at(3);
  // Only a single-chunk Hello is accepted first. OPN is then accepted both while AwaitOpen and
  // while Open, the latter being a renewal. MSG and CLO need an open channel.
  if (m_state == State::AwaitHello) {
    if (type != "HEL" || chunkType != 'F') throw DecodeError(status::BadTcpMessageTypeInvalid, "Hello expected");
    onHello(frame);
    return;
  }
  if (type == "OPN") {
    if (chunkType != 'F') throw DecodeError(status::BadTcpMessageTypeInvalid, "OpenSecureChannel in chunks");
    onOpen(frame, now);
  } else if (m_state != State::Open) {
    throw DecodeError(status::BadTcpSecureChannelUnknown, "Secure channel not open");
  } else if (type == "MSG" || type == "CLO") {
    onMessage(frame, chunkType, type == "CLO");
  } else {
    throw DecodeError(status::BadTcpMessageTypeInvalid, "Unknown message type");
  }
}

void UaSecureChannel::onHello(const QByteArray& frame) {
  // The endpoint URL is the only string here and is bounded by maxEndpointUrlLength.
  UaBinaryReader reader(frame, {.maxStringLength = m_limits.maxEndpointUrlLength}, kHeaderSize);
  reader.readUInt32();  // protocol version: version 0 is the only one
  const std::uint32_t peerReceive = reader.readUInt32();
  const std::uint32_t peerSend = reader.readUInt32();
  m_peerMaxMessageSize = reader.readUInt32();
  m_peerMaxChunkCount = reader.readUInt32();
  m_endpointUrl = reader.readString();
  if (peerReceive < kMinBufferSize || peerSend < kMinBufferSize)
    throw DecodeError(status::BadTcpNotEnoughResources, "Buffer sizes too small");
  // The client's receive buffer caps our chunk size, and its send buffer caps what we accept.
  // Example: the client announces receive 65536 against our sendBufferSize 16384, so our chunks
  // are at most 16384 bytes. The Acknowledge reports the narrowed values.
  m_sendChunkSize = std::min(peerReceive, m_limits.sendBufferSize);
  m_limits.receiveBufferSize = std::min(peerSend, m_limits.receiveBufferSize);
  UaBinaryWriter ack;
  ack.writeUInt32(0);
  ack.writeUInt32(m_limits.receiveBufferSize);
  ack.writeUInt32(m_sendChunkSize);
  ack.writeUInt32(m_limits.maxMessageSize);
  ack.writeUInt32(m_limits.maxChunkCount);
  m_output.send(header("ACK", 'F', kHeaderSize + static_cast<std::uint32_t>(ack.size())) + ack.data());
  m_state = State::AwaitOpen;
}

// The first number of a channel is taken as it comes. After that each one must be the last plus
// one, except for the wrap to below 1024 after kSequenceWrapLimit.
void UaSecureChannel::checkSequenceNumber(std::uint32_t sequenceNumber) {
  const bool wrapped = m_lastReceivedSequence > kSequenceWrapLimit && sequenceNumber < 1024;
  if (m_anySequenceReceived && sequenceNumber != m_lastReceivedSequence + 1 && !wrapped)
    throw DecodeError(status::BadSequenceNumberInvalid, "Sequence number out of order");
  m_lastReceivedSequence = sequenceNumber;
  m_anySequenceReceived = true;
}

QByteArray UaSecureChannel::openRequest(const QByteArray& frame, std::int64_t wallMs) {
  // Reading starts after the message header and the channel id, at the asymmetric security header.
  UaBinaryReader reader(frame, {}, kHeaderSize + 4);
  const QByteArray policy = reader.readByteString();
  const QByteArray certificate = reader.readByteString();
  const QByteArray thumbprint = reader.readByteString();
  const bool none = policy == kSecurityPolicyNone;
  if (m_state == State::Open) {
    // A renewal keeps the policy and the certificate the channel was opened with.
    const bool same =
        m_secure ? policy == m_secure->policy().uri && certificate == m_secure->peerCertificate().der() : none;
    if (!same) throw DecodeError(status::BadSecurityChecksFailed, "Renewal under other security");
  } else if (!none) {
    startSecurity(policy, certificate, thumbprint, wallMs);
  }
  // Under None the rest of the frame is already plain, starting at the sequence header.
  if (!m_secure) return frame.mid(reader.position());
  return m_secure->openAsymmetric(frame, reader.position());
}

void UaSecureChannel::startSecurity(const QByteArray& policyUri, const QByteArray& certificate,
                                    const QByteArray& thumbprint, std::int64_t wallMs) {
  // Fails unless the policy is known and this endpoint was given a PKI; an endpoint without one
  // can open channels only with None.
  const UaSecurityPolicy* policy = findSecurityPolicy(policyUri);
  if (!policy || !m_endpointSecurity || !m_endpointSecurity->pki)
    throw DecodeError(status::BadSecurityPolicyRejected, "Security policy not offered");
  const UaPki& pki = *m_endpointSecurity->pki;
  // The client must have encrypted for this server's own certificate, named by its thumbprint.
  if (thumbprint != pki.ownCertificate().thumbprint())
    throw DecodeError(status::BadSecurityChecksFailed, "Not this server's certificate");
  auto peer = UaCertificate::fromDer(certificate);
  if (!peer) throw DecodeError(status::BadCertificateInvalid, "Client certificate unreadable");
  // The wall clock goes in seconds, for certificate validity dates.
  const UaCertificateVerdict verdict = pki.check(*peer, wallMs / 1000);
  if (!verdict.isGood()) {
    m_endpointSecurity->logLine(
        QStringLiteral("OPC UA: сертификат клиента %1 (%2) отклонён: %3")
            .arg(peer->subjectName(), QString::fromLatin1(peer->thumbprint().toHex()), verdict.reason));
    throw DecodeError(verdict.status, "Client certificate refused");
  }
  // m_secure is set only after every check has passed. A rejected client therefore leaves the
  // channel without security state, and the thrown error closes it.
  m_secure = std::make_unique<UaChannelSecurity>(*policy, std::move(*peer), pki);
}

void UaSecureChannel::onOpen(const QByteArray& frame, const UaInstant& now) {
  // The channel id sits outside the security header, so it is read before the request is opened. A
  // first open may carry any id; a renewal must carry this channel's id.
  const std::uint32_t channelId = UaBinaryReader(frame, {}, kHeaderSize).readUInt32();
  const QByteArray plain = openRequest(frame, now.wallMs);
  UaBinaryReader reader(plain);
  checkSequenceNumber(reader.readUInt32());
  const std::uint32_t requestId = reader.readUInt32();
  if (reader.readNodeId() != NodeId::numericId(id::OpenSecureChannelRequest))
    throw DecodeError(status::BadTcpMessageTypeInvalid, "OpenSecureChannel request expected");
  const RequestHeader request = readRequestHeader(reader);
  reader.readUInt32();  // client protocol version
  const std::uint32_t requestType = reader.readUInt32();
  const auto mode = static_cast<UaSecurityMode>(reader.readUInt32());
  const QByteArray clientNonce = reader.readByteString();
  const std::uint32_t requestedLifetime = reader.readUInt32();
  const bool renew = requestType == 1;
  // requestType 0 issues a token and 1 renews one. Issue is allowed only before Open, renew only
  // after. Any other value is refused.
  if (requestType > 1 || renew != (m_state == State::Open) || (renew && channelId != m_channelId))
    throw DecodeError(status::BadSecureChannelIdInvalid, "OpenSecureChannel out of place");
  // A secured channel needs Sign or SignAndEncrypt, and a renewal may not change the mode. A None
  // channel needs mode None.
  const bool modeFits = m_secure ? (mode == UaSecurityMode::Sign || mode == UaSecurityMode::SignAndEncrypt) &&
                                       (!renew || mode == m_secure->mode())
                                 : mode == UaSecurityMode::None;
  if (!modeFits) throw DecodeError(status::BadSecurityModeRejected, "MessageSecurityMode not offered");
  if (m_secure && clientNonce.size() != UaSecurityPolicy::kNonceLength)
    throw DecodeError(status::BadNonceInvalid, "Client nonce of a wrong length");
  m_previousTokenId = m_tokenId;
  ++m_tokenId;
  // A first open sends under the new token at once. A renewal keeps sending under the old token
  // until the client uses the new one. Example: tokens 1 then 2, sends stay on 1. If a second
  // renewal comes before 2 was used, sends move to 2, the oldest token still accepted.
  if (!renew || m_sendTokenId < m_previousTokenId) m_sendTokenId = renew ? m_previousTokenId : m_tokenId;
  m_tokenCreatedMs = now.monotonicMs;
  // The requested lifetime is held within the configured bounds. Example: a request of 0 with a
  // minimum of 10000 gives 10000, which is also the value sent back.
  m_tokenLifetimeMs = std::clamp(requestedLifetime, m_limits.minChannelLifetimeMs, m_limits.maxChannelLifetimeMs);
  const bool opened = m_state != State::Open;
  // Under None the server nonce is empty and no keys are derived.
  const QByteArray serverNonce = m_secure ? crypto::randomBytes(UaSecurityPolicy::kNonceLength) : QByteArray();
  if (m_secure) {
    m_secure->setMode(mode);
    m_secure->addToken(m_tokenId, clientNonce, serverNonce);
  }
  m_state = State::Open;

  UaBinaryWriter body;
  writeResponseStart(body, id::OpenSecureChannelResponse, request.requestHandle, status::Good,
                     dateTimeFromUtcMs(now.wallMs));
  body.writeUInt32(0);  // server protocol version
  body.writeUInt32(m_channelId);
  body.writeUInt32(m_tokenId);
  body.writeDateTime(dateTimeFromUtcMs(now.wallMs));
  body.writeUInt32(m_tokenLifetimeMs);
  body.writeByteString(serverNonce);
  if (m_secure) {
    sendChunks("OPN", m_secure->asymmetricSecurityHeader(), requestId, body.data());
  } else {
    UaBinaryWriter security;
    security.writeByteString(kSecurityPolicyNone);
    security.writeNullByteString();
    security.writeNullByteString();
    sendChunks("OPN", security.data(), requestId, body.data());
  }
  // The handler hears of the channel only on its first open, and only if sending the answer did
  // not fail and close the channel.
  if (opened && m_state == State::Open) m_handler.channelOpened(*this);
}

void UaSecureChannel::onMessage(const QByteArray& frame, char chunkType, bool isClose) {
  UaBinaryReader head(frame, {}, kHeaderSize);
  if (head.readUInt32() != m_channelId) throw DecodeError(status::BadTcpSecureChannelUnknown, "Wrong channel");
  const std::uint32_t tokenId = head.readUInt32();
  // The previous token stays valid, so messages already sent under it during a renewal are still
  // accepted.
  if (tokenId != m_tokenId && tokenId != m_previousTokenId)
    throw DecodeError(status::BadSecureChannelTokenUnknown, "Unknown security token");
  const QByteArray plain =
      m_secure ? m_secure->openSymmetric(frame, head.position(), tokenId) : frame.mid(head.position());
  // Answers go under the newest token once the client has shown it has the keys.
  if (tokenId == m_tokenId) m_sendTokenId = m_tokenId;
  UaBinaryReader reader(plain);
  checkSequenceNumber(reader.readUInt32());
  const std::uint32_t requestId = reader.readUInt32();
  // CLO closes quietly: no answer and no channelFailed call.
  if (isClose) {
    m_state = State::Closed;
    m_partials.clear();
    m_output.close();
    return;
  }
  // An abort chunk drops whatever was collected for that request, and nothing is answered.
  if (chunkType == 'A') {
    m_partials.erase(requestId);
    return;
  }
  if (chunkType != 'C' && chunkType != 'F') throw DecodeError(status::BadTcpMessageTypeInvalid, "Unknown chunk type");
  // The first chunk of a request creates its entry here.
  Partial& partial = m_partials[requestId];
  partial.body.append(plain.constData() + reader.position(), reader.remaining());
  ++partial.chunks;
  // The limits hold for all unfinished requests together, so that many small ones cannot add up.
  std::uint64_t held = 0;
  std::uint64_t chunks = 0;
  for (const auto& [id, p] : m_partials) {
    held += static_cast<std::uint64_t>(p.body.size());
    chunks += p.chunks;
  }
  // Example: 10 unfinished requests of 20000 bytes each hold 200000 bytes. That fails against a
  // maxMessageSize of 131072, even though each request alone fits.
  if (chunks > m_limits.maxChunkCount || held > m_limits.maxMessageSize)
    throw DecodeError(status::BadRequestTooLarge, "Request too large");
  if (chunkType == 'C') return;
  // The entry is erased before the handler runs, so a later request with the same id starts from
  // an empty body.
  const QByteArray body = std::move(partial.body);
  m_partials.erase(requestId);
  m_handler.handleRequest(*this, requestId, body);
}

// Example under None with the 4-byte token header and an 8192-byte chunk: the prefix is 8 + 4 + 4
// = 16, leaving 8176 bytes of plain. Less the sequence header, that leaves 8168 body bytes. The
// result is never below 1, so the chunk loop always moves forward.
qsizetype UaSecureChannel::chunkRoom(bool asymmetric, qsizetype securityHeaderSize) const {
  const qsizetype prefixSize = kHeaderSize + 4 + securityHeaderSize;
  qsizetype plain = static_cast<qsizetype>(m_sendChunkSize) - prefixSize;
  if (m_secure)
    plain = asymmetric ? m_secure->maxAsymmetricPlain(m_sendChunkSize, prefixSize)
                       : m_secure->maxSymmetricPlain(m_sendChunkSize, prefixSize);
  return std::max<qsizetype>(1, plain - kSequenceHeaderSize);
}

// A peer value of 0 sets no limit. The chunk-count bound applies only once Hello has set a chunk
// size above the fixed overhead. Example: a peer limit of 4 chunks at 8168 body bytes each caps
// answers at 32672 bytes.
std::uint32_t UaSecureChannel::maxResponseSize() const {
  std::uint32_t limit = m_limits.maxResponseSize;
  if (m_peerMaxMessageSize != 0) limit = std::min(limit, m_peerMaxMessageSize);
  if (m_peerMaxChunkCount != 0 && m_sendChunkSize > kSymmetricOverhead)
    limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        limit, static_cast<std::uint64_t>(m_peerMaxChunkCount) * static_cast<std::uint64_t>(chunkRoom(false, 4))));
  return limit;
}

bool UaSecureChannel::sendResponse(std::uint32_t requestId, const QByteArray& body) {
  // With the channel no longer open, there is nothing to send. The answer is dropped and true is
  // returned, since the size was not the problem.
  if (m_state != State::Open) return true;
  if (static_cast<std::uint64_t>(body.size()) > maxResponseSize()) return false;
  UaBinaryWriter security;
  // The symmetric security header is just the token id, which is the 4 bytes maxResponseSize
  // assumes.
  security.writeUInt32(m_sendTokenId);
  sendChunks("MSG", security.data(), requestId, body);
  return true;
}

QByteArray UaSecureChannel::seal(const char* type, char chunkType, const QByteArray& securityHeader,
                                 const QByteArray& plain) const {
  UaBinaryWriter prefix;
  prefix.writeRaw(
      header(type, chunkType, static_cast<std::uint32_t>(kHeaderSize + 4 + securityHeader.size() + plain.size())));
  prefix.writeUInt32(m_channelId);
  prefix.writeRaw(securityHeader);
  // Under None the chunk is the prefix and the plain bytes unchanged. Otherwise OPN is sealed with
  // the asymmetric keys and everything else with the keys of m_sendTokenId.
  if (!m_secure) return prefix.take() + plain;
  if (qstrcmp(type, "OPN") == 0) return m_secure->sealAsymmetric(prefix.take(), plain);
  return m_secure->sealSymmetric(prefix.take(), plain, m_sendTokenId);
}

void UaSecureChannel::sendChunks(const char* type, const QByteArray& securityHeader, std::uint32_t requestId,
                                 const QByteArray& body) {
  const qsizetype room = chunkRoom(qstrcmp(type, "OPN") == 0, securityHeader.size());
  qsizetype offset = 0;
  QByteArray out;
  try {
    // The do-while sends an empty body as one final chunk. Every chunk takes the next sequence
    // number.
    do {
      const qsizetype length = std::min(room, body.size() - offset);
      const bool last = offset + length >= body.size();
      UaBinaryWriter plain;
      m_sendSequence = m_sendSequence >= kSequenceWrapLimit ? 1 : m_sendSequence + 1;
      plain.writeUInt32(m_sendSequence);
      plain.writeUInt32(requestId);
      plain.writeRaw(body.mid(offset, length));
      out.append(seal(type, last ? 'F' : 'C', securityHeader, plain.data()));
      offset += length;
    } while (offset < body.size());
  } catch (const DecodeError& error) {
    // All chunks are built before anything is sent, so a sealing failure sends no partial message,
    // only the Error from fail().
    fail(error.status(), QString::fromLatin1(error.what()));
    return;
  }
  m_output.send(out);
}

}  // namespace kvel::ua
