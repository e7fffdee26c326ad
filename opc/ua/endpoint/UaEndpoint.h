#pragma once

#include "core/Clock.h"
#include "core/LineDiagnostics.h"
#include "core/LogSink.h"
#include "opc/GBClassFactory.h"
#include "opc/ua/endpoint/UaEndpointSettings.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace kvel::ua {

// The OPC UA endpoint on the addresses of its settings: a client of the toolkit layer that
// runs on a thread of its own with its own event loop. Its log lines are written from that
// thread. Sessions attach to the toolkit as
// clients do, so the server's shutdown question sees them. start() and stop() are called
// from one thread, the owner's; the two threads share only what std::thread, a promise and
// atomics hand over.
class UaEndpoint {
 public:
  UaEndpoint(GBClassFactory& toolkit, const Clock& clock, LogSink& log, UaEndpointSettings settings = {});
  ~UaEndpoint();
  UaEndpoint(const UaEndpoint&) = delete;
  UaEndpoint& operator=(const UaEndpoint&) = delete;

  // False when no address could be bound (the port is taken).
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
  LogSink& m_log;
  UaEndpointSettings m_settings;
  std::thread m_thread;
  std::atomic<bool> m_stopRequested{false};
  QString m_stopReason;  // written before m_stopRequested is set
  quint16 m_port = 0;
};

}  // namespace kvel::ua
