#include "acquisition/PollScheduler.h"

#include "acquisition/FrameDecoder.h"
#include "acquisition/ProtocolLog.h"
#include "acquisition/ReceiveAssembly.h"
#include "config/Configuration.h"
#include "config/FixedName.h"
#include "core/Clock.h"
#include "core/LogSink.h"
#include "core/Timer.h"
#include "core/Win1251.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace kvel {
namespace {

constexpr std::uint8_t kMaxMissCount = 255;

// A record read from a file may carry any count; never index past the array.
int deviceCountOf(const ConnectionPoint& point) { return std::min<int>(point.deviceCount, kMaxDevices); }

}  // namespace

int PollIntervalMs(float seconds) {
  const double milliseconds = static_cast<double>(seconds) * 1000.0;
  // The negated test also catches NaN.
  if (!(milliseconds >= 0.0) || milliseconds > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(milliseconds);
}

PollScheduler::PollScheduler(Configuration& configuration, SerialPortTable& serialPorts, TimerFactory& timers,
                             const Clock& clock, LogSink& log, ImmediateArchive* archive,
                             PublicationSwitch switchPublication)
    : m_configuration(configuration),
      m_serialPorts(serialPorts),
      m_timers(timers),
      m_clock(clock),
      m_log(log),
      m_archive(archive),
      m_switchPublication(std::move(switchPublication)) {}

PollScheduler::~PollScheduler() {
  for (ConnectionPoint& point : m_configuration.points) {
    delete point.pollTimer;
    point.pollTimer = nullptr;
  }
}

void PollScheduler::StartPolling() {
  cancelPendingWrites();
  for (int i = 0; i < m_configuration.pointCount; ++i) {
    ConnectionPoint& point = m_configuration.points[i];
    delete point.pollTimer;
    point.pollTimer = m_timers.createTimer().release();
    point.pollTimer->setInterval(PollIntervalMs(point.pollPeriod));
    point.pollTimer->setHandler([this, i] { OnPollTimer(i); });
    point.port = nullptr;
    // Half a frame left from before would swallow the first answer.
    ResetReceiveState(point);
    resetStore(point);
    bindPort(i);
  }
  storeChanged();
  if (m_switchPublication) m_switchPublication(true);
}

void PollScheduler::resetStore(ConnectionPoint& point) {
  for (int d = 0; d < deviceCountOf(point); ++d) {
    Device& device = point.devices[d];
    device.answered = 0;
    std::fill(std::begin(device.values), std::end(device.values), NoValue);
    std::fill(std::begin(device.qualities), std::end(device.qualities), std::int16_t{QualityNotConnected});
  }
}

void PollScheduler::bindPort(int pointIndex) {
  ConnectionPoint& point = m_configuration.points[pointIndex];
  const QString portName = fromWin1251(fixedAnsi(point.portName));
  for (const auto& port : m_serialPorts) {
    if (port->Port().compare(portName, Qt::CaseInsensitive) != 0) continue;
    point.port = port.get();
    port->SetTag(point.number);
    point.pollIndex = 0;
    if (deviceCountOf(point) > 0) {
      SendRequest(pointIndex, 0);
      point.pollTimer->setEnabled(point.pollTimer->interval() > 0);
    }
  }
}

void PollScheduler::StopPolling() {
  cancelPendingWrites();
  for (int i = 0; i < m_configuration.pointCount; ++i) {
    ConnectionPoint& point = m_configuration.points[i];
    if (point.pollTimer) {
      point.pollTimer->setEnabled(false);
      delete point.pollTimer;
      point.pollTimer = nullptr;
    }
    if (point.port) point.port->SetConnected(false);
  }
  if (m_switchPublication) m_switchPublication(false);
}

void PollScheduler::OnPollTimer(int pointIndex) {
  if (pointIndex < 0 || pointIndex >= m_configuration.pointCount) return;
  ConnectionPoint& point = m_configuration.points[pointIndex];
  const int deviceCount = deviceCountOf(point);
  if (deviceCount == 0) return;
  // With a period shorter than the pause, ticks merge as they would on a busy line.
  if (writePending(pointIndex)) return;
  ++point.pollIndex;
  if (point.pollIndex >= deviceCount) point.pollIndex = 0;
  Device& device = point.devices[point.pollIndex];
  if (device.missCount < kMaxMissCount) ++device.missCount;
  if (device.missCount > 3) {
    const auto quality = static_cast<std::int16_t>(device.answered ? QualityNotResponding : QualityNotConnected);
    std::fill(std::begin(device.qualities), std::end(device.qualities), quality);
    storeChanged();
  }
  SendRequest(point.number, point.pollIndex);
}

void PollScheduler::SendRequest(int pointIndex, int deviceIndex) {
  if (pointIndex < 0 || pointIndex >= m_configuration.pointCount) return;
  ConnectionPoint& point = m_configuration.points[pointIndex];
  if (!point.port || deviceIndex < 0 || deviceIndex >= deviceCountOf(point)) return;
  PendingWrite& pending = m_pending[static_cast<std::size_t>(pointIndex)];
  pending.length = BuildRequest(point.devices[deviceIndex], pending.frame);
  pending.port = point.port;
  try {
    point.port->SetConnected(true);
  } catch (const EComPort&) {
    return;  // an absent or busy port shows as a device that never answers
  }
  if (!pending.timer) {
    pending.timer = m_timers.createTimer();
    pending.timer->setSingleShot(true);
    pending.timer->setInterval(kRequestPauseMs);
    pending.timer->setHandler([this, pointIndex] { writeRequest(pointIndex); });
  }
  if (!pending.timer->isEnabled()) pending.timer->setEnabled(true);
}

bool PollScheduler::writePending(int pointIndex) const {
  const auto& timer = m_pending[static_cast<std::size_t>(pointIndex)].timer;
  return timer && timer->isEnabled();
}

void PollScheduler::cancelPendingWrites() {
  for (PendingWrite& pending : m_pending) {
    if (pending.timer) pending.timer->setEnabled(false);
  }
}

void PollScheduler::writeRequest(int pointIndex) {
  PendingWrite& pending = m_pending[static_cast<std::size_t>(pointIndex)];
  try {
    pending.port->Write(pending.frame, pending.length);
  } catch (const EComPort&) {
    return;  // the next tick tries again
  }
  if (m_log.isOn()) {
    m_log.writeLine(TrafficLogLine(TrafficLine::Written, pending.port->Port(), pending.frame,
                                   static_cast<std::size_t>(pending.length)));
  }
}

void PollScheduler::PortRxChar(TCustomComPort& port, int count) {
  if (count <= 0) return;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  int read = 0;
  try {
    read = port.Read(bytes.data(), count);
  } catch (const EComPort& error) {
    if (m_log.isOn()) m_log.writeLine(QStringLiteral("Ошибка чтения из порта %1: %2").arg(port.Port(), error.message()));
    return;
  }
  if (read <= 0) return;
  if (m_log.isOn()) {
    m_log.writeLine(TrafficLogLine(TrafficLine::Read, port.Port(), bytes.data(), static_cast<std::size_t>(read)));
  }
  const std::int32_t tag = port.Tag();
  if (tag < 0 || tag >= m_configuration.pointCount) return;
  ConnectionPoint& point = m_configuration.points[tag];
  // A port left over from an earlier binding has nothing to deliver to this point.
  if (static_cast<TCustomComPort*>(point.port) != &port) return;
  assemble(point, port.Port(), bytes.data(), read);
}

void PollScheduler::assemble(ConnectionPoint& point, const QString& portName, const std::uint8_t* bytes, int count) {
  AssembleBytes(point, bytes, static_cast<std::size_t>(count), [&] {
    if (m_log.isOn()) {
      m_log.writeLine(TrafficLogLine(TrafficLine::Frame, portName, point.rxBuffer, point.rxExpected));
    }
    if (!FrameChecksumMatches(point)) return;
    DecodeFrame(point, m_clock, m_log, m_archive);
    storeChanged();
  });
}

}  // namespace kvel
