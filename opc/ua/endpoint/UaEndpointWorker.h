#pragma once

#include "core/ThreadWake.h"
#include "opc/ua/endpoint/UaEndpointSettings.h"
#include "opc/ua/endpoint/UaSecuritySetup.h"
#include "opc/ua/services/UaServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <map>
#include <vector>

namespace kvel::ua {

// The endpoint's sockets and server, all on the endpoint's thread. Its timer looks at the
// toolkit's batches, the time-outs and the publishing cycles, and at the owner's stop request.
class UaEndpointWorker final : public QObject {
 public:
  UaEndpointWorker(GBClassFactory& toolkit, const Clock& clock, LogSink& log, const UaEndpointSettings& settings);
  ~UaEndpointWorker() override;

  // Listens on the addresses of the settings; answers the port, 0 when none could be bound.
  quint16 listen(quint16 port);
  // Runs `loop` until `stopRequested`; then shows the shutdown and closes every connection.
  void runUntil(QEventLoop& loop, const std::atomic<bool>& stopRequested, const QString& stopReason);

 private:
  class SocketOutput;

  void accept(QTcpServer& listener);
  void dropConnection(std::uint32_t connection);
  void stop(const QString& reason);

  LogSink& m_log;
  UaEndpointSettings m_settings;
  QTimer m_tick;
  UaSecuritySetup m_securitySetup;  // before the server, which points at it
  ThreadWake m_historyWake;         // before the server, whose reading thread wakes it to its end
  UaServer m_server;
  std::vector<std::unique_ptr<QTcpServer>> m_listeners;
  std::map<std::uint32_t, std::unique_ptr<SocketOutput>> m_connections;
};

}  // namespace kvel::ua
