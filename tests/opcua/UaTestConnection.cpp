#include "UaTestConnection.h"

#include "tests/support/FuzzSeeds.h"

#include <QtEndian>

namespace kvel::test {

namespace {
constexpr qsizetype kFrameHeaderSize = 8;
}

UaTestConnection::UaTestConnection(ua::UaServer& server, const QString& peer) : m_server(server) {
  // In the body: a refusal is sent to this connection, whose members must exist by then.
  m_connection = server.openConnection(*this, peer);
}

UaTestConnection::~UaTestConnection() {
  if (m_connection != 0) m_server.connectionClosed(m_connection);
  // The fuzz target reads two bytes of its own first; even ones send the rest raw.
  keepFuzzSeed("opcua", QByteArray(2, '\0') + m_sent);
}

void UaTestConnection::sendRaw(const QByteArray& bytes) {
  if (keepingFuzzSeeds()) m_sent.append(bytes);
  m_server.receive(m_connection, bytes);
}

std::vector<QByteArray> UaTestConnection::takeWholeFrames() {
  std::vector<QByteArray> frames;
  qsizetype at = 0;
  while (m_received.size() - at >= kFrameHeaderSize) {
    const qsizetype size = qFromLittleEndian<quint32>(m_received.constData() + at + 4);
    if (size < kFrameHeaderSize || at + size > m_received.size()) break;
    frames.push_back(m_received.mid(at, size));
    at += size;
  }
  m_received.remove(0, at);
  return frames;
}

}  // namespace kvel::test
