/*
 * Runs the endpoint worker on a Qt thread of its own. start creates the worker, moves it there and
 * waits for it to bind a port. stop has the worker shut down and be deleted there before the
 * thread ends.
 */
#include "opc/ua/UaEndpoint.h"

#include "opc/ua/UaEndpointWorker.h"

namespace kvel::ua {

QString uaEndpointUrl(quint16 port) { return QStringLiteral("opc.tcp://localhost:%1").arg(port); }

UaEndpoint::UaEndpoint(GBClassFactory& toolkit, const Clock& clock, UaEndpointSettings settings)
    : m_toolkit(toolkit), m_clock(clock), m_settings(settings) {
  m_thread.setObjectName(QStringLiteral("OPC UA"));
}

UaEndpoint::~UaEndpoint() { stop(); }

bool UaEndpoint::start() {
  if (m_worker) return true;
  m_thread.start();
  m_worker = new UaEndpointWorker(m_toolkit, m_clock, m_settings);
  m_worker->moveToThread(&m_thread);
  // A blocking call into the endpoint thread: listen runs there and m_port is set before start
  // goes on; calling it from that thread itself would deadlock.
  QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(m_settings.port); },
                            Qt::BlockingQueuedConnection);
  if (m_port != 0) return true;
  stop();
  return false;
}

void UaEndpoint::stop(const QString& reason) {
  if (!m_worker) return;
  QMetaObject::invokeMethod(m_worker, [this, reason] {
    m_worker->stop(reason);
    // The worker is deleted on the thread it lives on, before that thread stops.
    delete m_worker;
  }, Qt::BlockingQueuedConnection);
  m_worker = nullptr;
  m_port = 0;
  m_thread.quit();
  m_thread.wait();
}

bool UaEndpoint::isListening() const { return m_worker != nullptr; }
quint16 UaEndpoint::port() const { return m_port; }

std::size_t UaEndpoint::sessionCount() const {
  std::size_t count = 0;
  if (m_worker) QMetaObject::invokeMethod(m_worker, [this, &count] { count = m_worker->sessionCount(); }, Qt::BlockingQueuedConnection);
  return count;
}

}  // namespace kvel::ua
