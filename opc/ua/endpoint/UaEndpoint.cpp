/*
 * Runs the endpoint on a thread of its own, which builds the worker and its event loop there.
 * start blocks on a promise until the thread reports the bound port, so it returns only after
 * listening has succeeded or failed. stop writes the reason before the atomic flag is set with
 * release, then joins the thread.
 */
#include "opc/ua/endpoint/UaEndpoint.h"

#include "opc/ua/endpoint/UaEndpointWorker.h"

#include <QEventLoop>

#include <algorithm>
#include <future>

namespace kvel::ua {

UaEndpoint::UaEndpoint(GBClassFactory& toolkit, const Clock& clock, LogSink& log, UaEndpointSettings settings)
    : m_toolkit(toolkit), m_clock(clock), m_log(log), m_settings(std::move(settings)) {}

UaEndpoint::~UaEndpoint() { stop(); }

bool UaEndpoint::start() {
  if (m_thread.joinable()) return true;
  m_stopRequested = false;
  std::promise<quint16> listening;
  std::future<quint16> port = listening.get_future();
  // The promise lives on start's stack and is captured by reference; port.get() below waits for
  // set_value, and the thread does not touch the promise after that.
  m_thread = std::thread([this, &listening] {
    QEventLoop loop;
    UaEndpointWorker worker(m_toolkit, m_clock, m_log, m_settings);
    const quint16 bound = worker.listen(m_settings.port);
    listening.set_value(bound);
    if (bound == 0) return;
    worker.runUntil(loop, m_stopRequested, m_stopReason);
  });
  m_port = port.get();
  if (m_port != 0) return true;
  m_thread.join();
  return false;
}

void UaEndpoint::stop(const QString& reason) {
  if (!m_thread.joinable()) return;
  m_stopReason = reason;
  m_stopRequested.store(true, std::memory_order_release);
  m_thread.join();
  m_port = 0;
}

}  // namespace kvel::ua
