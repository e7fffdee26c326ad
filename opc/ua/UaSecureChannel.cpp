/*
 * Runs one OPC UA TCP secure channel with SecurityPolicy None over a byte stream. receive cuts the
 * stream into chunks by their 8-byte headers. processFrame moves the state from awaiting Hello to
 * awaiting Open to Open, and finished request bodies go to the handler. Responses leave through
 * sendChunks, split to the agreed chunk size. Any decoding error becomes fail, which sends one ERR
 * message, marks the channel Closed and closes the output; after that, receiving does nothing.
 */
#include "opc/ua/UaSecureChannel.h"

#include "opc/ua/UaIds.h"
#include "opc/ua/UaServiceHeader.h"
#include "opc/ua/UaStatus.h"

#include <QtEndian>

#include <algorithm>

namespace kvel::ua {

namespace {
const QByteArray kSecurityPolicyNone = QByteArrayLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kMinBufferSize = 8192;
// Message header, channel id, token id, sequence header: what a symmetric chunk spends before its body.
constexpr std::uint32_t kSymmetricOverhead = 24;
// Sequence numbers may wrap only from above this limit to below 1024, and the send counter wraps
// back once it reaches it.
constexpr std::uint32_t kSequenceWrapLimit = 0xFFFFFFFFu - 1024;

QByteArray frameType(const QByteArray& frame) { return frame.left(3); }

// Every message starts with this 8-byte header: three letters, the chunk type 'F', 'C' or 'A', and
// the whole chunk size in little endian, header included.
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
                                 const UaTransportLimits& limits, std::int64_t nowMs)
    : m_channelId(channelId), m_output(output), m_handler(handler), m_limits(limits), m_openedAtMs(nowMs) {}

QString UaSecureChannel::securityPolicyUri() const { return QString::fromLatin1(kSecurityPolicyNone); }

QString UaSecureChannel::securityModeName() const { return QStringLiteral("None"); }

void UaSecureChannel::fail(std::uint32_t status, const QString& reason) {
  // Only the first failure is reported; the handler hears of it before the ERR message is sent.
  if (m_state == State::Closed) return;
  m_handler.channelFailed(*this, status, reason);
  UaBinaryWriter body;
  body.writeStatusCode(status);
  body.writeString(reason);
  // The size field counts the 8-byte header together with the body of status and reason.
  m_output.send(header("ERR", 'F', kHeaderSize + static_cast<std::uint32_t>(body.size())) + body.data());
  m_state = State::Closed;
  m_partials.clear();
  m_buffer.clear();
  m_output.close();
}

void UaSecureChannel::receive(const QByteArray& bytes, std::int64_t nowMs) {
  if (m_state == State::Closed) return;
  m_buffer.append(bytes);
  // The loop stops once the channel closes, since a CLO or a failure inside processFrame leaves
  // bytes that must not be read.
  while (m_state != State::Closed && m_buffer.size() >= kHeaderSize) {
    const std::uint32_t size = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
    // The size is checked before waiting for the rest, so a header claiming more than the receive
    // buffer fails at once instead of buffering without bound.
    if (size < kHeaderSize || size > m_limits.receiveBufferSize) {
      fail(status::BadTcpMessageTooLarge, QStringLiteral("Chunk size out of range"));
      return;
    }
    // A partial chunk stays in the buffer for the next receive, e.g. with 20 bytes buffered and a
    // size of 12, one frame is handled and 8 bytes wait.
    if (static_cast<std::uint32_t>(m_buffer.size()) < size) return;
    const QByteArray frame = m_buffer.left(size);
    m_buffer.remove(0, size);
    try {
      processFrame(frame, nowMs);
    } catch (const DecodeError& error) {
      // Decode errors from the readers and the checks below all end here, each with its own
      // status.
      fail(error.status(), QString::fromLatin1(error.what()));
    }
  }
}

bool UaSecureChannel::expire(std::int64_t nowMs) {
  if (m_state == State::Closed) return false;
  // Both before Hello and before Open, the time-out is counted from when the channel was created.
  const bool helloLate = m_state != State::Open && nowMs - m_openedAtMs > m_limits.helloTimeoutMs;
  // A token is good for its lifetime and a quarter more, for the renewal to arrive.
  const bool tokenLate = m_state == State::Open && nowMs - m_tokenCreatedMs > m_tokenLifetimeMs * 5 / 4;
  if (!helloLate && !tokenLate) return false;
  fail(status::BadTimeout, QStringLiteral("Secure channel timed out"));
  return true;
}

void UaSecureChannel::processFrame(const QByteArray& frame, std::int64_t nowMs) {
  const QByteArray type = frameType(frame);
  // receive passes only frames of at least 8 bytes, so the chunk type at index 3 is always there.
  const char chunkType = frame.at(3);
  if (m_state == State::AwaitHello) {
    if (type != "HEL" || chunkType != 'F') throw DecodeError(status::BadTcpMessageTypeInvalid, "Hello expected");
    onHello(frame);
    return;
  }
  // OPN is taken both while awaiting Open and once Open, where it renews the token; onOpen tells
  // the two apart.
  if (type == "OPN") {
    if (chunkType != 'F') throw DecodeError(status::BadTcpMessageTypeInvalid, "OpenSecureChannel in chunks");
    onOpen(frame, nowMs);
  } else if (m_state != State::Open) {
    throw DecodeError(status::BadTcpSecureChannelUnknown, "Secure channel not open");
  } else if (type == "MSG" || type == "CLO") {
    onMessage(frame, chunkType, type == "CLO");
  } else {
    throw DecodeError(status::BadTcpMessageTypeInvalid, "Unknown message type");
  }
}

void UaSecureChannel::onHello(const QByteArray& frame) {
  // Reading starts after the 8-byte header; the endpoint URL is held to the configured length.
  UaBinaryReader reader(frame, {.maxStringLength = m_limits.maxEndpointUrlLength}, kHeaderSize);
  reader.readUInt32();  // protocol version: version 0 is the only one
  const std::uint32_t peerReceive = reader.readUInt32();
  const std::uint32_t peerSend = reader.readUInt32();
  m_peerMaxMessageSize = reader.readUInt32();
  m_peerMaxChunkCount = reader.readUInt32();
  m_endpointUrl = reader.readString();
  // Both peer buffers must hold at least 8192 bytes; the peer's limits are stored before this
  // check, which fails the channel anyway.
  if (peerReceive < kMinBufferSize || peerSend < kMinBufferSize)
    throw DecodeError(status::BadTcpNotEnoughResources, "Buffer sizes too small");
  // Each side takes the smaller offer, e.g. a peer receive buffer of 65536 against a send buffer
  // of 16384 gives chunks of 16384. The narrowed receive size is what receive then checks later
  // chunks against.
  m_sendChunkSize = std::min(peerReceive, m_limits.sendBufferSize);
  m_limits.receiveBufferSize = std::min(peerSend, m_limits.receiveBufferSize);
  UaBinaryWriter ack;
  // The Acknowledge carries protocol version 0, then the agreed buffer sizes and this side's
  // message and chunk limits.
  ack.writeUInt32(0);
  ack.writeUInt32(m_limits.receiveBufferSize);
  ack.writeUInt32(m_sendChunkSize);
  ack.writeUInt32(m_limits.maxMessageSize);
  ack.writeUInt32(m_limits.maxChunkCount);
  m_output.send(header("ACK", 'F', kHeaderSize + static_cast<std::uint32_t>(ack.size())) + ack.data());
  m_state = State::AwaitOpen;
}

void UaSecureChannel::checkSequenceNumber(std::uint32_t sequenceNumber) {
  // Accepts a wrap only from near the top: after 0xFFFFFC00, just above the limit, a 5 counts as
  // in order.
  const bool wrapped = m_lastReceivedSequence > kSequenceWrapLimit && sequenceNumber < 1024;
  // The channel's first number may be any value; from then on each must be the last plus one.
  if (m_anySequenceReceived && sequenceNumber != m_lastReceivedSequence + 1 && !wrapped)
    throw DecodeError(status::BadSequenceNumberInvalid, "Sequence number out of order");
  m_lastReceivedSequence = sequenceNumber;
  m_anySequenceReceived = true;
}

void UaSecureChannel::onOpen(const QByteArray& frame, std::int64_t nowMs) {
  UaBinaryReader reader(frame, {}, kHeaderSize);
  // Compared with this channel's id only on a renewal.
  const std::uint32_t channelId = reader.readUInt32();
  const QByteArray policy = reader.readByteString();
  reader.readByteString();  // sender certificate
  reader.readByteString();  // receiver thumbprint
  if (policy != kSecurityPolicyNone) throw DecodeError(status::BadSecurityPolicyRejected, "Only SecurityPolicy None");
  checkSequenceNumber(reader.readUInt32());
  const std::uint32_t requestId = reader.readUInt32();
  if (reader.readNodeId() != NodeId::numericId(id::OpenSecureChannelRequest))
    throw DecodeError(status::BadTcpMessageTypeInvalid, "OpenSecureChannel request expected");
  const RequestHeader request = readRequestHeader(reader);
  reader.readUInt32();  // client protocol version
  const std::uint32_t requestType = reader.readUInt32();
  const std::uint32_t securityMode = reader.readUInt32();
  reader.readByteString();  // client nonce: unused without security
  const std::uint32_t requestedLifetime = reader.readUInt32();
  // Request type 0 issues a token and 1 renews it; issuing is allowed only before Open, and
  // renewing only when Open and for this channel's id.
  const bool renew = requestType == 1;
  if (requestType > 1 || renew != (m_state == State::Open) || (renew && channelId != m_channelId))
    throw DecodeError(status::BadSecureChannelIdInvalid, "OpenSecureChannel out of place");
  if (securityMode != 1) throw DecodeError(status::BadSecurityModeRejected, "Only MessageSecurityMode None");
  // The previous token stays accepted, so messages sent just before a renewal still pass.
  m_previousTokenId = m_tokenId;
  ++m_tokenId;
  m_tokenCreatedMs = nowMs;
  // The granted lifetime stays within the configured range, e.g. a request of 1000 with a minimum
  // of 10000 gives 10000.
  m_tokenLifetimeMs = std::clamp(requestedLifetime, m_limits.minChannelLifetimeMs, m_limits.maxChannelLifetimeMs);
  const bool opened = m_state != State::Open;
  m_state = State::Open;

  UaBinaryWriter body;
  writeResponseStart(body, id::OpenSecureChannelResponse, request.requestHandle, status::Good, dateTimeFromUtcMs(nowMs));
  body.writeUInt32(0);  // server protocol version
  body.writeUInt32(m_channelId);
  body.writeUInt32(m_tokenId);
  body.writeDateTime(dateTimeFromUtcMs(nowMs));
  body.writeUInt32(m_tokenLifetimeMs);
  body.writeByteString({});  // server nonce
  // The asymmetric security header: the policy URI, then a null sender certificate and receiver
  // thumbprint.
  UaBinaryWriter security;
  security.writeByteString(kSecurityPolicyNone);
  security.writeNullByteString();
  security.writeNullByteString();
  sendChunks("OPN", security.data(), requestId, body.data());
  // The handler hears of the channel only on the first issue, after the response has gone out;
  // renewals are silent.
  if (opened) m_handler.channelOpened(*this);
}

void UaSecureChannel::onMessage(const QByteArray& frame, char chunkType, bool isClose) {
  UaBinaryReader reader(frame, {}, kHeaderSize);
  if (reader.readUInt32() != m_channelId) throw DecodeError(status::BadTcpSecureChannelUnknown, "Wrong channel");
  const std::uint32_t tokenId = reader.readUInt32();
  if (tokenId != m_tokenId && tokenId != m_previousTokenId)
    throw DecodeError(status::BadSecureChannelTokenUnknown, "Unknown security token");
  checkSequenceNumber(reader.readUInt32());
  const std::uint32_t requestId = reader.readUInt32();
  // A CLO closes the channel at once without a reply and discards unfinished requests.
  if (isClose) {
    m_state = State::Closed;
    m_partials.clear();
    m_output.close();
    return;
  }
  // An abort chunk drops whatever the request had gathered so far.
  if (chunkType == 'A') {
    m_partials.erase(requestId);
    return;
  }
  if (chunkType != 'C' && chunkType != 'F') throw DecodeError(status::BadTcpMessageTypeInvalid, "Unknown chunk type");
  Partial& partial = m_partials[requestId];
  // Only the body after the sequence header is kept, so the chunks of one request join into one
  // body.
  partial.body.append(frame.constData() + reader.position(), reader.remaining());
  ++partial.chunks;
  // The limits hold for all unfinished requests together, so that many small ones cannot add up.
  std::uint64_t held = 0;
  std::uint64_t chunks = 0;
  for (const auto& [id, p] : m_partials) {
    held += static_cast<std::uint64_t>(p.body.size());
    chunks += p.chunks;
  }
  // E.g. with a limit of 3 chunks, two requests each holding 2 unfinished chunks make 4 and fail
  // the channel.
  if (chunks > m_limits.maxChunkCount || held > m_limits.maxMessageSize)
    throw DecodeError(status::BadRequestTooLarge, "Request too large");
  if (chunkType == 'C') return;
  // The body is moved out and its entry erased before the handler runs, so the handler sees no
  // partial for this request.
  const QByteArray body = std::move(partial.body);
  m_partials.erase(requestId);
  m_handler.handleRequest(*this, requestId, body);
}

std::uint32_t UaSecureChannel::maxResponseSize() const {
  // Takes the smallest of this side's limit, the peer's message size and what the peer's chunk
  // count can carry; a peer value of 0 sets no limit. E.g. 4 chunks of 8192 bytes carry 4 × (8192
  // − 24) = 32672 bytes.
  std::uint32_t limit = m_limits.maxResponseSize;
  if (m_peerMaxMessageSize != 0) limit = std::min(limit, m_peerMaxMessageSize);
  if (m_peerMaxChunkCount != 0 && m_sendChunkSize > kSymmetricOverhead)
    limit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(m_peerMaxChunkCount) * (m_sendChunkSize - kSymmetricOverhead)));
  return limit;
}

bool UaSecureChannel::sendResponse(std::uint32_t requestId, const QByteArray& body) {
  // When the channel is not open, the response is dropped and still counts as handled; false means
  // only that it was too large and nothing was sent.
  if (m_state != State::Open) return true;
  if (static_cast<std::uint64_t>(body.size()) > maxResponseSize()) return false;
  UaBinaryWriter security;
  security.writeUInt32(m_tokenId);
  sendChunks("MSG", security.data(), requestId, body);
  return true;
}

void UaSecureChannel::sendChunks(const char* type, const QByteArray& securityHeader, std::uint32_t requestId,
                                 const QByteArray& body) {
  // Each chunk spends this much besides its body: the 8-byte header, the channel id, the security
  // header, then the sequence number and request id.
  const qsizetype overhead = kHeaderSize + 4 + securityHeader.size() + 8;
  // At least one body byte fits in each chunk. E.g. a chunk size of 8192 with the 4-byte token
  // header leaves room for 8168, so a 20000-byte body goes as 8168, 8168 and 3664, the last marked
  // F.
  const qsizetype room = std::max<qsizetype>(1, static_cast<qsizetype>(m_sendChunkSize) - overhead);
  qsizetype offset = 0;
  QByteArray out;
  // A do-while, so an empty body still goes out as one final chunk.
  do {
    const qsizetype length = std::min(room, body.size() - offset);
    const bool last = offset + length >= body.size();
    UaBinaryWriter chunk;
    chunk.writeRaw(header(type, last ? 'F' : 'C', static_cast<std::uint32_t>(overhead + length)));
    chunk.writeUInt32(m_channelId);
    chunk.writeRaw(securityHeader);
    // Each chunk takes the next sequence number, going back to 1 once the wrap limit is reached.
    m_sendSequence = m_sendSequence >= kSequenceWrapLimit ? 1 : m_sendSequence + 1;
    chunk.writeUInt32(m_sendSequence);
    chunk.writeUInt32(requestId);
    chunk.writeRaw(body.mid(offset, length));
    out.append(chunk.data());
    offset += length;
  } while (offset < body.size());
  // All chunks of the message go to the output in a single send.
  m_output.send(out);
}

}  // namespace kvel::ua
