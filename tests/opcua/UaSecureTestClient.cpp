/*
 * Drives a secured OPC UA channel against an in-memory UaServer. `open` sends Hello and an
 * asymmetrically sealed OpenSecureChannel, reads the server's token id and nonce, and registers
 * both nonces with UaChannelSecurity. `sealed` then wraps request bodies as symmetric MSG chunks
 * under a chosen token, and `takeFrames` opens whatever the server sent back. Sequence and request
 * numbers live in UaTestConnection and rise with every message sent.
 */
#include "UaSecureTestClient.h"

#include "UaTestClient.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/security/UaPki.h"

namespace kvel::test {

using namespace ua;

namespace {

// Message header for a single final chunk: the 3-byte type, 'F', a size of 0 that sealing fills
// in, the channel id and the security header.
QByteArray prefix(const char* type, std::uint32_t channelId, const QByteArray& securityHeader) {
  UaBinaryWriter w;
  w.writeRaw(QByteArray(type, 3));
  w.writeByte('F');
  w.writeUInt32(0);  // filled in when sealed
  w.writeUInt32(channelId);
  w.writeRaw(securityHeader);
  return w.take();
}

}  // namespace

UaSecureTestClient::UaSecureTestClient(UaServer& server, const UaPki& own, const UaCertificate& serverCertificate,
                                       const UaSecurityPolicy& policy, UaSecurityMode mode)
    : UaTestConnection(server, {}),
      m_security(policy, serverCertificate, own, UaChannelSecurity::Role::Client),
      m_mode(mode) {}

bool UaSecureTestClient::open(bool renew) {
  // A renewal reuses the connection already open, so only the first `open` sends Hello.
  if (!renew) sendRaw(UaTestClient::hello());
  m_clientNonce = crypto::randomBytes(UaSecurityPolicy::kNonceLength);
  UaBinaryWriter plain;
  plain.writeUInt32(++m_sequence);
  plain.writeUInt32(++m_requestId);
  plain.writeRaw(UaTestClient::request(id::OpenSecureChannelRequest, {}, m_requestId, [&](UaBinaryWriter& w) {
    // OpenSecureChannelRequest fields in order: client protocol version 0, request type (1 to
    // renew, 0 to issue), security mode, client nonce, and a requested lifetime of 600000 ms.
    w.writeUInt32(0);
    w.writeUInt32(renew ? 1 : 0);
    w.writeUInt32(static_cast<std::uint32_t>(m_mode));
    w.writeByteString(m_clientNonce);
    w.writeUInt32(600000);
  }));
  // The first OPN goes out with channel id 0. The channel id in the reply is used for every later
  // chunk.
  sendRaw(m_security.sealAsymmetric(prefix("OPN", m_channelId, m_security.asymmetricSecurityHeader()), plain.data()));
  // ACK and other frames are skipped. Only the first OPN reply counts, and `open` fails when none
  // came.
  for (const Frame& frame : takeFrames()) {
    if (frame.type != "OPN") continue;
    UaBinaryReader r(frame.body);
    UaTestClient::skipResponseHeader(r);
    r.readUInt32();  // protocol version
    m_channelId = r.readUInt32();
    m_tokenId = r.readUInt32();
    r.readDateTime();
    r.readUInt32();
    // The mode takes effect only after this exchange, since the OPN itself is sealed
    // asymmetrically.
    m_security.setMode(m_mode);
    m_security.addToken(m_tokenId, m_clientNonce, r.readByteString());
    return !closed();
  }
  return false;
}

QByteArray UaSecureTestClient::sealed(const QByteArray& body, std::uint32_t tokenId) {
  // A non-zero tokenId lets a test seal a message under an older token.
  if (tokenId == 0) tokenId = m_tokenId;
  UaBinaryWriter token;
  token.writeUInt32(tokenId);
  UaBinaryWriter plain;
  plain.writeUInt32(++m_sequence);
  plain.writeUInt32(++m_requestId);
  plain.writeRaw(body);
  return m_security.sealSymmetric(prefix("MSG", m_channelId, token.data()), plain.data(), tokenId);
}

QByteArray UaSecureTestClient::getEndpointsRequest() {
  return UaTestClient::request(id::GetEndpointsRequest, {}, 1, [](UaBinaryWriter& w) {
    w.writeNullString();
    w.writeEmptyArray();
    w.writeEmptyArray();
  });
}

// A DecodeError in any frame drops the whole batch, and an empty list comes back.
std::vector<UaSecureTestClient::Frame> UaSecureTestClient::takeFrames() {
  std::vector<Frame> frames;
  try {
    for (const QByteArray& frame : takeWholeFrames()) frames.push_back(openFrame(frame));
  } catch (const DecodeError&) {
    return {};
  }
  return frames;
}

UaSecureTestClient::Frame UaSecureTestClient::openFrame(const QByteArray& frame) {
  // ACK frames and unknown types keep only their type, with an empty body and status 0.
  Frame out{frame.left(3), {}, 0};
  UaBinaryReader r(frame, {}, 8);
  if (out.type == "ERR") {
    out.status = r.readUInt32();
    // The body keeps the whole ERR payload, starting with the status code read just above.
    out.body = frame.mid(8);
  } else if (out.type == "OPN") {
    // Skips the channel id, policy URI, sender certificate and receiver thumbprint to reach the
    // point where asymmetric protection starts. The opened result then loses its 8-byte sequence
    // header.
    r.readUInt32();
    r.readByteString();
    r.readByteString();
    r.readByteString();
    out.body = m_security.openAsymmetric(frame, r.position()).mid(8);
  } else if (out.type == "MSG") {
    // Skips the channel id, then reads the token id, which selects the keys used to open the
    // chunk.
    r.readUInt32();
    const std::uint32_t tokenId = r.readUInt32();
    out.body = m_security.openSymmetric(frame, r.position(), tokenId).mid(8);
  }
  return out;
}

}  // namespace kvel::test
