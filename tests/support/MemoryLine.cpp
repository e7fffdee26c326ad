/*
 * Plays a serial line in memory. Writes are kept in m_written and, when gauges are attached,
 * passed to them. Their replies come back as receive events through single-shot timers from the
 * given factory, never inside the write itself. Received bytes wait in m_received until Read takes
 * them, and closing the line drops them. deliver() and the timers' handlers share that buffer and
 * call the receive handler with the count now waiting.
 */
#include "tests/support/MemoryLine.h"

#include "tests/support/FuzzSeeds.h"

#include "core/Timer.h"
#include "tools/simulator/GaugeSimulator.h"

#include <algorithm>
#include <cstring>

namespace kvel::test {

MemoryLine::MemoryLine(QString name, TimerFactory& timers) : m_name(std::move(name)), m_timers(timers) {}

MemoryLine::~MemoryLine() = default;

void MemoryLine::SetConnected(bool connected) {
  // An open failure is thrown only on a change from closed to open, and it is thrown before the
  // flag is set, so the line stays closed.
  if (connected && !m_connected && !m_openFailure.isEmpty()) throw EComPort(m_openFailure);
  // Closing drops unread bytes, so a reopened line starts empty.
  if (!connected) m_received.clear();
  m_connected = connected;
}

int MemoryLine::Write(const std::uint8_t* bytes, int count) {
  if (!m_connected) throw EComPort(QStringLiteral("Порт %1 закрыт").arg(m_name));
  if (!m_writeFailure.isEmpty()) throw EComPort(m_writeFailure);
  m_written.append(QByteArray(reinterpret_cast<const char*>(bytes), count));
  if (m_gauges) {
    // An answer never comes back within the write, as on a real line.
    for (const sim::Reply& reply : m_gauges->receive(bytes, static_cast<std::size_t>(count), 0.0))
      deliverLater(std::max(1, reply.delayMs), reply.bytes);
  }
  return count;
}

int MemoryLine::Read(std::uint8_t* buffer, int count) {
  if (!m_connected) throw EComPort(QStringLiteral("Порт %1 закрыт").arg(m_name));
  // Reads at most what is waiting and never blocks: asked for 8 with 3 waiting it gives 3, and
  // with none waiting it gives 0.
  const auto taken = static_cast<int>(std::min<qsizetype>(count, m_received.size()));
  std::memcpy(buffer, m_received.constData(), static_cast<std::size_t>(taken));
  m_received.remove(0, taken);
  return taken;
}

void MemoryLine::deliver(const QByteArray& bytes) {
  // Bytes arriving while the line is closed are dropped, as are empty ones, so no empty receive
  // event ever fires.
  if (!m_connected || bytes.isEmpty()) return;
  keepFuzzSeed("protocol", bytes);
  m_received.append(bytes);
  // The handler is told the total now waiting, not just the size of this delivery.
  if (m_onRxChar) m_onRxChar(*this, static_cast<int>(m_received.size()));
}

void MemoryLine::deliverLater(int delayMs, const QByteArray& bytes) {
  // Timers no longer enabled are released here, before a new one is added, so m_deliveries does
  // not grow with every reply.
  std::erase_if(m_deliveries, [](const std::unique_ptr<Timer>& timer) { return !timer->isEnabled(); });
  auto timer = m_timers.createTimer();
  timer->setSingleShot(true);
  timer->setInterval(delayMs);
  // The handler captures the bytes by value and the line by pointer; the timers are members, so
  // they go with the line.
  timer->setHandler([this, bytes] { deliver(bytes); });
  timer->setEnabled(true);
  m_deliveries.push_back(std::move(timer));
}

QList<QByteArray> MemoryLine::takeWritten() { return std::exchange(m_written, {}); }

}  // namespace kvel::test
