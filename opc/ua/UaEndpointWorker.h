#pragma once

#include "opc/ua/UaEndpoint.h"
#include "opc/ua/UaServer.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <map>
#include <vector>

namespace kvel::ua {

// The endpoint's sockets and server, all on the endpoint's thread.
class UaEndpointWorker final : public QObject {
 public:
  UaEndpointWorker(GBClassFactory& toolkit, const Clock& clock, const UaEndpointSettings& settings);
  ~UaEndpointWorker() override;

  // Listens on the loopback addresses; answers the port, 0 when none could be bound.
  quint16 listen(quint16 port);
  void stop(const QString& reason);
  std::size_t sessionCount() const { return m_server.sessionCount(); }

 private:
  class SocketOutput;

  void accept(QTcpServer& listener);
  void dropConnection(std::uint32_t connection);
  void wake();

  UaEndpointSettings m_settings;
  std::atomic<bool> m_wakePending{false};
  QTimer m_tick;  // a child, so that it moves to the endpoint's thread too
  UaServer m_server;
  std::vector<std::unique_ptr<QTcpServer>> m_listeners;
  std::map<std::uint32_t, std::unique_ptr<SocketOutput>> m_connections;
};

}  // namespace kvel::ua
