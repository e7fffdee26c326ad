#pragma once

#include "core/Clock.h"
#include "opc/GBClassFactory.h"
#include "opc/ua/UaHistory.h"
#include "opc/ua/UaServerLimits.h"

#include <QString>

#include <atomic>
#include <thread>

namespace kvel::ua {

inline constexpr quint16 kDefaultUaPort = 4840;

struct UaEndpointSettings {
  quint16 port = kDefaultUaPort;  // 0: any free port (tests)
  UaServerLimits limits;
  int tickMs = 10;  // how often batches, time-outs and publishing cycles are looked at
  UaHistorySettings history;  // without an archive, HistoryRead is not offered
};

// "opc.tcp://localhost:<port>", as clients and the registration record name the endpoint.
QString uaEndpointUrl(quint16 port);

// The OPC UA endpoint on loopback (127.0.0.1 and ::1): a client of the toolkit layer that
// runs on a thread of its own with its own event loop. Sessions attach to the toolkit as
// clients do, so the server's shutdown question sees them. start() and stop() are called
// from one thread, the owner's; the two threads share only what std::thread, a promise and
// atomics hand over.
class UaEndpoint {
 public:
  UaEndpoint(GBClassFactory& toolkit, const Clock& clock, UaEndpointSettings settings = {});
  ~UaEndpoint();
  UaEndpoint(const UaEndpoint&) = delete;
  UaEndpoint& operator=(const UaEndpoint&) = delete;

  // False when no loopback address could be bound (the port is taken).
  bool start();
  // Shows the shutdown state (with `reason` unless the toolkit announced its own) to the
  // subscriptions, then closes every connection and ends the thread.
  void stop(const QString& reason = {});
  bool isListening() const { return m_thread.joinable(); }
  // The port listened on, also when it was chosen by the system; 0 when not listening.
  quint16 port() const { return m_port; }
  QString endpointUrl() const { return uaEndpointUrl(m_port); }

 private:
  GBClassFactory& m_toolkit;
  const Clock& m_clock;
  UaEndpointSettings m_settings;
  std::thread m_thread;
  std::atomic<bool> m_stopRequested{false};
  QString m_stopReason;  // written before m_stopRequested is set
  quint16 m_port = 0;
};

}  // namespace kvel::ua
