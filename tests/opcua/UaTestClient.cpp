/*
 * Writes unsecured OPC UA binary traffic by hand for an in-memory UaServer and parses what comes
 * back. The static builders (`hello`, `request`, `openFrame`, `chunkFrame`) produce raw bytes that
 * tests may also send over sockets. The member versions take the channel id, token id, sequence
 * and request numbers from UaTestConnection and advance them. `connect` runs Hello and
 * OpenSecureChannel, `createSession` stores the authentication token, and `call` sends one request
 * and reassembles its chunked response through `takeFrames` and `takeResponses`. Service calls
 * therefore need `connect`, then `openSession`, first.
 */
#include "UaTestClient.h"

#include "opc/ua/encoding/UaIds.h"

namespace kvel::test {

using namespace ua;

namespace {
// The policy URI sent in every OPN this client writes; no certificate or thumbprint goes with it.
const QByteArray kPolicyNone = QByteArrayLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");

// Transport message header: the 3-byte type, the chunk type, then the total size including this
// 8-byte header. A 20-byte payload gives a size of 28.
QByteArray framed(const char* type, char chunkType, const QByteArray& payload) {
  UaBinaryWriter w;
  w.writeRaw(QByteArray(type, 3));
  w.writeByte(static_cast<std::uint8_t>(chunkType));
  w.writeUInt32(static_cast<std::uint32_t>(8 + payload.size()));
  w.writeRaw(payload);
  return w.take();
}

// The standard RequestHeader: authentication token, an empty timestamp, request handle,
// return-diagnostics mask 0, a null audit entry, the timeout hint and an empty additional header.
void writeRequestHeader(UaBinaryWriter& w, const NodeId& token, std::uint32_t handle, std::uint32_t timeoutHintMs) {
  w.writeNodeId(token);
  w.writeDateTime({});
  w.writeUInt32(handle);
  w.writeUInt32(0);
  w.writeNullString();
  w.writeUInt32(timeoutHintMs);
  w.writeExtensionObject({});
}
}  // namespace

QByteArray UaTestClient::hello(std::uint32_t receiveBufferSize, std::uint32_t maxMessageSize,
                               std::uint32_t maxChunkCount) {
  UaBinaryWriter w;
  // Hello fields: protocol version 0, receive buffer size, a fixed send buffer of 65536, max
  // message size and max chunk count (0 meaning no limit), then the endpoint URL.
  w.writeUInt32(0);
  w.writeUInt32(receiveBufferSize);
  w.writeUInt32(65536);
  w.writeUInt32(maxMessageSize);
  w.writeUInt32(maxChunkCount);
  w.writeString(QStringLiteral("opc.tcp://localhost:4840"));
  return framed("HEL", 'F', w.data());
}

QByteArray UaTestClient::request(std::uint32_t typeId, const NodeId& token, std::uint32_t handle,
                                 const std::function<void(UaBinaryWriter&)>& fields, std::uint32_t timeoutHintMs) {
  UaBinaryWriter w;
  // Every request opens with the NodeId of its encoding, then the header, then whatever `fields`
  // writes.
  w.writeNodeId(NodeId::numericId(typeId));
  writeRequestHeader(w, token, handle, timeoutHintMs);
  fields(w);
  return w.take();
}

QByteArray UaTestClient::openRequest(std::uint32_t requestType) {
  // Both counters advance before the frame is built, so a client's first OPN carries sequence 1
  // and request id 1.
  ++m_sequence;
  ++m_requestId;
  return openFrame(m_channelId, m_sequence, m_requestId, requestType);
}

QByteArray UaTestClient::openFrame(std::uint32_t channelId, std::uint32_t sequence, std::uint32_t requestId,
                                   std::uint32_t requestType, std::uint32_t lifetimeMs) {
  UaBinaryWriter w;
  w.writeUInt32(channelId);
  w.writeByteString(kPolicyNone);
  w.writeNullByteString();
  w.writeNullByteString();
  w.writeUInt32(sequence);
  w.writeUInt32(requestId);
  w.writeRaw(request(id::OpenSecureChannelRequest, {}, requestId, [requestType, lifetimeMs](UaBinaryWriter& body) {
    // Body fields: protocol version 0, request type, security mode 1 (None in the standard's
    // enum), no nonce, and the requested lifetime.
    body.writeUInt32(0);
    body.writeUInt32(requestType);
    body.writeUInt32(1);
    body.writeNullByteString();
    body.writeUInt32(lifetimeMs);
  }));
  return framed("OPN", 'F', w.data());
}

// Cuts the body into chunks of at most chunkBody bytes. All chunks share one request id, each gets
// its own sequence number, and only the last is 'F'. Example: 10000 bytes with 4096 gives 4096
// 'C', 4096 'C', then 1808 'F'. Because of the do-while, an empty body goes out as one empty 'F'
// chunk.
QByteArray UaTestClient::message(std::uint32_t requestId, const QByteArray& body, qsizetype chunkBody) {
  QByteArray out;
  qsizetype offset = 0;
  do {
    const qsizetype length = std::min(chunkBody, body.size() - offset);
    offset += length;
    out.append(chunk(requestId, body.mid(offset - length, length), offset >= body.size() ? 'F' : 'C'));
  } while (offset < body.size());
  return out;
}

QByteArray UaTestClient::chunk(std::uint32_t requestId, const QByteArray& part, char chunkType) {
  return chunkFrame(m_channelId, m_tokenId, ++m_sequence, requestId, part, chunkType);
}

QByteArray UaTestClient::chunkFrame(std::uint32_t channelId, std::uint32_t tokenId, std::uint32_t sequence,
                                    std::uint32_t requestId, const QByteArray& part, char chunkType) {
  UaBinaryWriter w;
  w.writeUInt32(channelId);
  w.writeUInt32(tokenId);
  w.writeUInt32(sequence);
  w.writeUInt32(requestId);
  w.writeRaw(part);
  return framed("MSG", chunkType, w.data());
}

// The channel id of each OPN or MSG frame becomes the current one. For ACK and ERR the reader
// stays at offset 8, so their body is the whole payload.
std::vector<UaTestClient::Frame> UaTestClient::takeFrames() {
  std::vector<Frame> frames;
  for (const QByteArray& raw : takeWholeFrames()) {
    Frame frame;
    frame.type = raw.left(3);
    frame.chunkType = raw.at(3);
    UaBinaryReader r(raw, {}, 8);
    if (frame.type == "OPN" || frame.type == "MSG") {
      m_channelId = r.readUInt32();
      if (frame.type == "OPN") {
        // The OPN security header: policy URI, sender certificate and receiver thumbprint.
        r.readByteString();
        r.readByteString();
        r.readByteString();
      } else {
        // The MSG security header holds only the token id.
        r.readUInt32();
      }
      frame.sequenceNumber = r.readUInt32();
      frame.requestId = r.readUInt32();
    }
    frame.body = raw.mid(r.position());
    frames.push_back(frame);
  }
  return frames;
}

// Reads the type id, then the ResponseHeader fields: timestamp, request handle, service result,
// diagnostic info, string table and additional header.
void UaTestClient::skipResponseHeader(UaBinaryReader& r) {
  r.readNodeId();
  r.readDateTime();
  r.readUInt32();
  r.readUInt32();
  r.skipDiagnosticInfo();
  r.readArray([](UaBinaryReader& in) { return in.readString(); });
  r.readExtensionObject();
}

bool UaTestClient::connect() {
  sendRaw(hello());
  sendRaw(openRequest());
  const auto frames = takeFrames();
  // Hello and OPN are both sent before any frames are taken, so the ACK and OPN replies must
  // arrive together and in this order.
  if (frames.size() != 2 || frames[0].type != "ACK" || frames[1].type != "OPN") return false;
  UaBinaryReader r(frames[1].body);
  skipResponseHeader(r);
  // Reads the server protocol version, then the SecurityToken's channel id (already taken by
  // takeFrames) and its token id, which `chunk` writes into every MSG.
  r.readUInt32();
  r.readUInt32();  // channel id
  m_tokenId = r.readUInt32();
  return true;
}

void UaTestClient::sendRequest(std::uint32_t typeId, const std::function<void(UaBinaryWriter&)>& fields,
                               std::uint32_t timeoutHintMs) {
  ++m_requestId;
  // m_token stays a null NodeId until createSession stores one.
  sendRaw(message(m_requestId, request(typeId, m_token, m_requestId, fields, timeoutHintMs)));
}

std::vector<UaTestClient::Response> UaTestClient::takeResponses() {
  std::vector<Response> responses;
  QByteArray assembled;
  // 'C' chunks accumulate until an 'F' chunk closes the response. Frames other than MSG are
  // ignored.
  for (const Frame& frame : takeFrames()) {
    if (frame.type != "MSG") continue;
    assembled.append(frame.body);
    if (frame.chunkType != 'F') continue;
    Response response;
    response.body = assembled;
    assembled.clear();
    UaBinaryReader r(response.body);
    // Only the numeric part of the type NodeId is kept. The same header fields as in
    // skipResponseHeader are read, so offset lands on the service's own fields, and the service
    // result is kept along the way.
    response.typeId = r.readNodeId().numeric;
    r.readDateTime();
    r.readUInt32();
    response.serviceResult = r.readStatusCode();
    r.skipDiagnosticInfo();
    r.readArray([](UaBinaryReader& in) { return in.readString(); });
    r.readExtensionObject();
    response.offset = r.position();
    responses.push_back(response);
  }
  return responses;
}

std::optional<UaTestClient::Response> UaTestClient::call(std::uint32_t typeId,
                                                         const std::function<void(UaBinaryWriter&)>& fields) {
  sendRequest(typeId, fields);
  auto responses = takeResponses();
  // No response and more than one response both give nullopt.
  if (responses.size() != 1) return std::nullopt;
  return responses.front();
}

void UaTestClient::writeCreateSession(UaBinaryWriter& w, double timeoutMs) {
  // ClientDescription first: null application and product URIs, an empty name, application type 1
  // (Client), null gateway and discovery profile URIs, and no discovery URLs. Then come a null
  // server URI, the endpoint URL, the session name, no nonce, no certificate, the requested
  // timeout and a max response size of 0.
  w.writeNullString();
  w.writeNullString();
  w.writeLocalizedText({});
  w.writeUInt32(1);
  w.writeNullString();
  w.writeNullString();
  w.writeEmptyArray();
  w.writeNullString();
  w.writeString(QStringLiteral("opc.tcp://localhost:4840"));
  w.writeString(QStringLiteral("test"));
  w.writeNullByteString();
  w.writeNullByteString();
  w.writeDouble(timeoutMs);
  w.writeUInt32(0);
}

void UaTestClient::writeAnonymousActivation(UaBinaryWriter& w) {
  // Writes a null client signature (algorithm and bytes), no software certificates, no locales, an
  // anonymous identity token with policy id "anonymous", and a null user token signature.
  w.writeNullString();
  w.writeNullByteString();
  w.writeEmptyArray();
  w.writeEmptyArray();
  w.writeEncoded(id::AnonymousIdentityToken,
                 [](UaBinaryWriter& token) { token.writeString(QStringLiteral("anonymous")); });
  w.writeNullString();
  w.writeNullByteString();
}

std::optional<UaTestClient::Response> UaTestClient::createSession(double timeoutMs) {
  const auto created =
      call(id::CreateSessionRequest, [timeoutMs](UaBinaryWriter& w) { writeCreateSession(w, timeoutMs); });
  // A failed or unexpected response is still returned, so a test can read its service result; the
  // token is kept only on success.
  if (!created || created->typeId != id::CreateSessionResponse || created->serviceResult != 0) return created;
  UaBinaryReader r(created->body, {}, created->offset);
  // The response's own fields begin with the session id, skipped here, then the authentication
  // token.
  r.readNodeId();
  m_token = r.readNodeId();
  return created;
}

bool UaTestClient::openSession() {
  const auto created = createSession();
  if (!created || created->typeId != id::CreateSessionResponse || created->serviceResult != 0) return false;
  // ActivateSession goes out under the token that createSession has just stored.
  const auto activated = call(id::ActivateSessionRequest, writeAnonymousActivation);
  return activated && activated->typeId == id::ActivateSessionResponse && activated->serviceResult == 0;
}

}  // namespace kvel::test
