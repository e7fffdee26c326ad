/*
 * Polls connection points. StartPolling gives each point a periodic timer and binds it to the
 * serial line of the same name. Each tick advances the point's device index, and a request is
 * written only after a single-shot pause timer fires and no other point's answer is awaited on
 * that line. Devices are marked silent by miss count or by time since their last answer, and each
 * change goes to the optional feed and the store-changed callback, while counts and errors collect
 * on the diagnostics board.
 */
#include "acquisition/PollScheduler.h"

#include "acquisition/ProtocolLog.h"
#include "acquisition/StoreFeed.h"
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

// missCount is a byte, so it stops at 255 instead of wrapping to 0.
constexpr std::uint8_t kMaxMissCount = 255;
// The count rises at each poll and is reset by an answer, so a device is marked at its fourth poll
// after three unanswered requests.
constexpr std::uint8_t kMissesShownGood = 3;

// A record read from a file may carry any count; never index past the array.
int deviceCountOf(const ConnectionPoint& point) { return std::min<int>(point.deviceCount, kMaxDevices); }

// Marks every code of a device that stopped answering; true when a quality changed, since
// the store's readers are told only of changes (a device silent for hours is late at every tick).
bool markSilent(Device& device) {
  // A device that answered since polling started becomes not-responding; one that never answered
  // stays not-connected.
  const auto quality = static_cast<std::int16_t>(device.answered ? QualityNotResponding : QualityNotConnected);
  bool changed = false;
  for (std::int16_t& q : device.qualities) {
    changed = changed || q != quality;
    q = quality;
  }
  return changed;
}

}  // namespace

int PollIntervalMs(float seconds) {
  // Example: 0.5 s gives 500 ms, while 1e7 s exceeds the int range and gives 0.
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

std::int64_t PollScheduler::nowMs() const { return m_clock.monotonicMs(); }

void PollScheduler::StartPolling() {
  cancelPendingWrites();
  m_lines.clear();
  // One LineState per table entry, with the same index as the table; earlier receiver state is
  // dropped.
  m_lines.resize(m_serialPorts.size());
  std::vector<DiagnosedLine> polled;
  for (int i = 0; i < m_configuration.pointCount; ++i) {
    ConnectionPoint& point = m_configuration.points[i];
    delete point.pollTimer;
    // The record owns the timer through a raw pointer: the previous one is deleted first, and
    // StopPolling or the destructor deletes the last.
    point.pollTimer = m_timers.createTimer().release();
    point.pollTimer->setInterval(PollIntervalMs(point.pollPeriod));
    // Captures the index, not the record, so each tick reads the current configuration.
    point.pollTimer->setHandler([this, i] { OnPollTimer(i); });
    point.port = nullptr;
    resetStore(point);
    PointState& state = m_points[static_cast<std::size_t>(i)];
    state.line = -1;
    state.requestedAddress = -1;
    state.answerRate.clear();
    state.openErrorLogged.clear();
    // Every device starts as if it had just answered, so the time-based check waits a full limit
    // before marking any device.
    state.lastAnswerMs.fill(nowMs());
    polled.push_back({i, fixedName(point.name), fromWin1251(fixedAnsi(point.portName))});
  }
  // Reset before ports are bound, because an open failure in the first request updates this
  // point's entry.
  m_board.reset(polled);
  if (m_feed) m_feed->startGeneration();
  for (int i = 0; i < m_configuration.pointCount; ++i) bindPort(i);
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
  for (std::size_t l = 0; l < m_serialPorts.size(); ++l) {
    // Case-insensitive, and the first matching line wins; a point with no match keeps a null port
    // and its timer stays off.
    if (m_serialPorts[l]->Port().compare(portName, Qt::CaseInsensitive) != 0) continue;
    point.port = m_serialPorts[l].get();
    m_points[static_cast<std::size_t>(pointIndex)].line = static_cast<int>(l);
    // Device 0 is requested at once; ticks advance before asking, so device 0 comes again only
    // after the last device.
    point.pollIndex = 0;
    if (deviceCountOf(point) > 0) {
      SendRequest(pointIndex, 0);
      // An interval of 0 from a bad period leaves the timer off, so only this first request is
      // sent.
      point.pollTimer->setEnabled(point.pollTimer->interval() > 0);
    }
    return;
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
  for (LineState& line : m_lines) {
    line.receiver.reset();
    line.awaitingAnswer = false;
  }
  if (m_switchPublication) m_switchPublication(false);
}

void PollScheduler::OnPollTimer(int pointIndex) {
  if (pointIndex < 0 || pointIndex >= m_configuration.pointCount) return;
  if (deviceCountOf(m_configuration.points[pointIndex]) == 0) return;
  // With a period shorter than the pause, ticks merge as they would on a busy line.
  if (!writePending(pointIndex)) pollNextDevice(pointIndex);
  markSilentDevices(pointIndex);
}

void PollScheduler::pollNextDevice(int pointIndex) {
  ConnectionPoint& point = m_configuration.points[pointIndex];
  ++point.pollIndex;
  if (point.pollIndex >= deviceCountOf(point)) point.pollIndex = 0;
  Device& device = point.devices[point.pollIndex];
  if (device.missCount < kMaxMissCount) ++device.missCount;
  if (device.missCount > kMissesShownGood && markSilent(device)) {
    feedDevice(pointIndex, point.pollIndex);
    storeChanged();
  }
  SendRequest(pointIndex, point.pollIndex);
}

std::int64_t PollScheduler::noAnswerLimitMs(const ConnectionPoint& point) const {
  if (m_noAnswerLimitMs > 0) return m_noAnswerLimitMs;
  // Ticks shorter than the pause merge, so a round never takes less than a pause a device.
  const std::int64_t tick = std::max(PollIntervalMs(point.pollPeriod), kRequestPauseMs);
  // Example: 4 devices at 1 s give 5 × 4 × 1000 = 20000 ms; at 0.01 s the tick becomes 20 ms,
  // giving 400 ms.
  return std::int64_t{kNoAnswerRounds} * deviceCountOf(point) * tick;
}

void PollScheduler::markSilentDevices(int pointIndex) {
  ConnectionPoint& point = m_configuration.points[pointIndex];
  const PointState& state = m_points[static_cast<std::size_t>(pointIndex)];
  const std::int64_t now = nowMs();
  const std::int64_t limit = noAnswerLimitMs(point);
  std::uint32_t silent = 0;
  bool changed = false;
  for (int d = 0; d < deviceCountOf(point); ++d) {
    Device& device = point.devices[d];
    const bool late = now - state.lastAnswerMs[static_cast<std::size_t>(d)] > limit;
    if (late && markSilent(device)) {
      feedDevice(pointIndex, d);
      changed = true;
    }
    // A device counts as not answering by either test, even when its qualities were already
    // marked.
    if (late || device.missCount > kMissesShownGood) ++silent;
  }
  if (changed) storeChanged();
  // A line that cannot be opened asks nothing: it has no share, whatever the last minute held.
  const bool asking = point.port != nullptr && point.port->Connected();
  const std::optional<double> rate = asking ? state.answerRate.percent(now) : std::nullopt;
  // Does nothing for a point that was not listed when the board was reset.
  m_board.update(pointIndex, [&](LineDiagnostics& d) {
    d.devicesNotAnswering = silent;
    d.answerRatePercent = rate;
  });
}

void PollScheduler::feedDevice(int pointIndex, int deviceIndex) const {
  if (!m_feed) return;
  const Device& device = m_configuration.points[pointIndex].devices[deviceIndex];
  StoreChange change;
  change.point = static_cast<std::int16_t>(pointIndex);
  change.device = static_cast<std::int16_t>(deviceIndex);
  // Carries the device's watched-code mask together with a snapshot of all values and qualities.
  change.watched = device.paramMask;
  change.utcMs = m_clock.utcMSecsSinceEpoch();
  std::copy(std::begin(device.values), std::end(device.values), change.values);
  std::copy(std::begin(device.qualities), std::end(device.qualities), change.qualities);
  m_feed->add(change);
}

void PollScheduler::SendRequest(int pointIndex, int deviceIndex) {
  if (pointIndex < 0 || pointIndex >= m_configuration.pointCount) return;
  ConnectionPoint& point = m_configuration.points[pointIndex];
  if (!point.port || deviceIndex < 0 || deviceIndex >= deviceCountOf(point)) return;
  PointState& state = m_points[static_cast<std::size_t>(pointIndex)];
  PendingWrite& pending = state.pending;
  // Built now but written later from this buffer, so a second call before the write replaces the
  // frame without moving the timer.
  pending.length = BuildRequest(point.devices[deviceIndex], pending.frame);
  try {
    // Opened before every request; an open failure skips the request and starts no pause.
    point.port->SetConnected(true);
  } catch (const EComPort& error) {
    m_board.update(pointIndex, [](LineDiagnostics& d) { ++d.openFailures; });
    recordFailure(pointIndex, error.message());
    // Asked at every poll: said once until the port opens or fails otherwise.
    if (state.openErrorLogged != error.message() && m_log.isOn())
      m_log.writeLine(QStringLiteral("Порт %1 не открывается: %2").arg(point.port->Port(), error.message()));
    // Remembering the message keeps the same error from being logged again; a different message is
    // logged.
    state.openErrorLogged = error.message();
    return;
  }
  state.openErrorLogged.clear();
  if (!pending.timer) {
    pending.timer = m_timers.createTimer();
    pending.timer->setSingleShot(true);
    pending.timer->setHandler([this, pointIndex] { writeRequest(pointIndex); });
  }
  // A pause already running is not restarted, so repeated calls do not push the write later.
  if (!pending.timer->isEnabled()) {
    pending.timer->setInterval(kRequestPauseMs);
    pending.timer->setEnabled(true);
  }
}

bool PollScheduler::writePending(int pointIndex) const {
  const auto& timer = m_points[static_cast<std::size_t>(pointIndex)].pending.timer;
  // Also true after writeRequest re-arms the timer because the line is busy.
  return timer && timer->isEnabled();
}

void PollScheduler::cancelPendingWrites() {
  for (PointState& state : m_points) {
    if (state.pending.timer) state.pending.timer->setEnabled(false);
  }
}

std::int64_t PollScheduler::lineBusyForMs(int pointIndex) const {
  const LineState& line = m_lines[static_cast<std::size_t>(m_points[static_cast<std::size_t>(pointIndex)].line)];
  // Free when no answer is awaited or the awaited answer is this point's own. Example: written at
  // 1000 ms, now 1100 ms, so another point waits 1000 + 300 - 1100 = 200 ms.
  if (!line.awaitingAnswer || line.outstandingPoint == pointIndex) return 0;
  return std::max<std::int64_t>(0, line.writtenMs + kReplyTimeoutMs - nowMs());
}

void PollScheduler::writeRequest(int pointIndex) {
  PointState& state = m_points[static_cast<std::size_t>(pointIndex)];
  ConnectionPoint& point = m_configuration.points[pointIndex];
  if (!point.port || state.line < 0) return;
  PendingWrite& pending = state.pending;
  if (const std::int64_t busy = lineBusyForMs(pointIndex); busy > 0) {
    // Its turn comes with the other point's answer, or when that answer is overdue.
    pending.timer->setInterval(static_cast<int>(busy));
    pending.timer->setEnabled(true);
    return;
  }
  try {
    point.port->Write(pending.frame, pending.length);
  } catch (const EComPort& error) {
    m_board.update(pointIndex, [](LineDiagnostics& d) { ++d.writeFailures; });
    recordFailure(pointIndex, error.message());
    if (m_log.isOn())
      m_log.writeLine(QStringLiteral("Ошибка записи в порт %1: %2").arg(point.port->Port(), error.message()));
    return;  // the next tick tries again
  }
  LineState& line = m_lines[static_cast<std::size_t>(state.line)];
  requestWritten(state.line, pending.frame);
  line.outstandingPoint = pointIndex;
  line.writtenMs = nowMs();
  line.awaitingAnswer = true;
  // Byte 1 is the byte DecodeFrame reads as the address of an answer.
  state.requestedAddress = pending.frame[1];
  // One clock reading serves as both the busy-window start and the answer-rate second.
  state.answerRate.requestSent(line.writtenMs);
  m_board.update(pointIndex, [](LineDiagnostics& d) { ++d.requestsSent; });
  if (m_log.isOn()) {
    m_log.writeLine(TrafficLogLine(TrafficLine::Written, point.port->Port(), pending.frame,
                                   static_cast<std::size_t>(pending.length)));
  }
}

void PollScheduler::wakeWaitingPoints(int lineIndex, int answeredPoint) {
  for (int i = 0; i < m_configuration.pointCount; ++i) {
    PointState& state = m_points[static_cast<std::size_t>(i)];
    // Only points on this line with an armed timer are woken; the point that answered is skipped.
    if (i == answeredPoint || state.line != lineIndex || !writePending(i)) continue;
    state.pending.timer->setInterval(kRequestPauseMs);
    state.pending.timer->setEnabled(true);
  }
}

void PollScheduler::recordFailure(int pointIndex, const QString& text) {
  const QDateTime when = m_clock.now();
  m_board.update(pointIndex, [&](LineDiagnostics& d) {
    d.lastError = text;
    d.lastErrorTime = when;
  });
}

}  // namespace kvel
