#pragma once

#include "opc/ua/services/UaServer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kvel::test {

// One connection of a test client to a UaServer without sockets: what the server sends waits
// here until the client takes it, and the channel's numbers (id, token, sequence, request)
// live here for the client that speaks on it.
class UaTestConnection : public ua::UaChannelOutput {
 public:
  UaTestConnection(ua::UaServer& server, const QString& peer);
  ~UaTestConnection() override;
  UaTestConnection(const UaTestConnection&) = delete;
  UaTestConnection& operator=(const UaTestConnection&) = delete;

  void send(const QByteArray& bytes) override { m_received.append(bytes); }
  void close() override { m_closed = true; }
  bool closed() const { return m_closed; }
  std::uint32_t connection() const { return m_connection; }
  void sendRaw(const QByteArray& bytes);

 protected:
  // The whole frames the server sent since the last call, as they came; a frame not complete
  // yet waits for the rest.
  std::vector<QByteArray> takeWholeFrames();

  ua::UaServer& m_server;
  std::uint32_t m_channelId = 0;
  std::uint32_t m_tokenId = 0;
  std::uint32_t m_sequence = 0;
  std::uint32_t m_requestId = 0;

 private:
  std::uint32_t m_connection = 0;
  QByteArray m_received;
  QByteArray m_sent;  // the whole conversation when fuzz seeds are kept: a seed for raw connections
  bool m_closed = false;
};

}  // namespace kvel::test
