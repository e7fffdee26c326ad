#pragma once

#include "UaTestConnection.h"

#include "opc/ua/security/UaChannelSecurity.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace kvel::test {

// A client of a UaServer without sockets that opens a signed (and encrypted) channel with its
// own certificate, as an outside client does, and seals requests under it. What it seals may be
// changed before it is sent, to reach the server's checks.
class UaSecureTestClient final : public UaTestConnection {
 public:
  struct Frame {
    QByteArray type;           // "ACK", "ERR", "OPN", "MSG"
    QByteArray body;           // opened: after the sequence header; ERR: its payload
    std::uint32_t status = 0;  // ERR only
  };

  UaSecureTestClient(ua::UaServer& server, const ua::UaPki& own, const ua::UaCertificate& serverCertificate,
                     const ua::UaSecurityPolicy& policy, ua::UaSecurityMode mode);

  // Hello and OpenSecureChannel (issue, or renew the token); false when the server did not
  // answer as expected.
  bool open(bool renew = false);
  // One whole MSG chunk holding `body` under `tokenId` (0: the newest), with the next sequence number.
  QByteArray sealed(const QByteArray& body, std::uint32_t tokenId = 0);
  std::uint32_t tokenId() const { return m_tokenId; }
  static QByteArray getEndpointsRequest();
  // What the server sent since the last call, opened; stops at the first frame it cannot open.
  std::vector<Frame> takeFrames();

 private:
  Frame openFrame(const QByteArray& frame);

  ua::UaChannelSecurity m_security;
  ua::UaSecurityMode m_mode;
  QByteArray m_clientNonce;
};

}  // namespace kvel::test
