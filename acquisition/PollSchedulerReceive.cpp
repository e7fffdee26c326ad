// The receive side of the poll scheduler: bytes of a line to frames, frames to the point that
// asked for them.
#include "acquisition/PollScheduler.h"

#include "acquisition/FrameDecoder.h"
#include "acquisition/ProtocolLog.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/LogSink.h"

#include <algorithm>
#include <vector>

namespace kvel {
namespace {

// Two uppercase hex digits, zero-padded, so 10 gives "0A".
QString hexByte(std::uint8_t byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

// Frames and noise of one line, counted for the point whose request is outstanding there.
class PollScheduler::ReceiveEvents final : public LineReceiver::Events {
 public:
  // Built on the stack for a single feed or requestWritten call, and holds a reference to the
  // scheduler, so it must not outlive that call.
  ReceiveEvents(PollScheduler& scheduler, int lineIndex) : m_scheduler(scheduler), m_lineIndex(lineIndex) {}

  // The Frame traffic line is written before the checksum test, so bad frames are logged too. A
  // good frame goes on to frameReceived. A bad one is logged with both sums, counted as a checksum
  // drop and recorded as a failure of the line's outstanding point.
  void frameComplete(const std::uint8_t* frame, int length, bool checksumMatches) override {
    const QString& portName = m_scheduler.m_serialPorts[static_cast<std::size_t>(m_lineIndex)]->Port();
    LogSink& log = m_scheduler.m_log;
    if (log.isOn())
      log.writeLine(TrafficLogLine(TrafficLine::Frame, portName, frame, static_cast<std::size_t>(length)));
    if (checksumMatches) {
      m_scheduler.frameReceived(m_lineIndex, frame, length);
      return;
    }
    // The last byte is the sent checksum, and the sum is recomputed over every byte before it
    // (FrameChecksum leaves out the start byte).
    const std::uint8_t received = frame[length - 1];
    const std::uint8_t computed = FrameChecksum(frame, static_cast<std::size_t>(length) - 1);
    const QString text = QStringLiteral("Неверная контрольная сумма пакета из порта %1: получено %2, вычислено %3")
                             .arg(portName, hexByte(received), hexByte(computed));
    if (log.isOn()) log.writeLine(text);
    // A frame with a bad sum cannot be trusted to name its point, so it is charged to the point
    // whose request is outstanding on this line.
    const int point = m_scheduler.m_lines[static_cast<std::size_t>(m_lineIndex)].outstandingPoint;
    m_scheduler.m_board.update(point, [](LineDiagnostics& d) { ++d.checksumDrops; });
    m_scheduler.recordFailure(point, text);
  }

  // Bytes the receiver dropped while hunting for a frame start are added to the outstanding
  // point's garbage counter.
  void bytesDiscarded(int count) override {
    const int point = m_scheduler.m_lines[static_cast<std::size_t>(m_lineIndex)].outstandingPoint;
    m_scheduler.m_board.update(point,
                               [count](LineDiagnostics& d) { d.garbageBytes += static_cast<std::uint64_t>(count); });
  }

 private:
  PollScheduler& m_scheduler;
  int m_lineIndex;
};

// Matches by identity of the line object, not by port name, and returns -1 for a line not in the
// table.
int PollScheduler::lineIndexOf(const SerialLine& line) const {
  for (std::size_t l = 0; l < m_serialPorts.size(); ++l) {
    if (m_serialPorts[l].get() == &line) return static_cast<int>(l);
  }
  return -1;
}

// A read failure is only logged; the port handles its own closing. The raw bytes are logged, then
// fed to the line's receiver with the current time, and the receiver reports frames and dropped
// bytes back through a ReceiveEvents.
void PollScheduler::PortRxChar(SerialLine& line, int count) {
  if (count <= 0) return;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  int read = 0;
  try {
    read = line.Read(bytes.data(), count);
  } catch (const EComPort& error) {
    if (m_log.isOn())
      m_log.writeLine(QStringLiteral("Ошибка чтения из порта %1: %2").arg(line.Port(), error.message()));
    return;
  }
  if (read <= 0) return;
  if (m_log.isOn()) {
    m_log.writeLine(TrafficLogLine(TrafficLine::Read, line.Port(), bytes.data(), static_cast<std::size_t>(read)));
  }
  const int lineIndex = lineIndexOf(line);
  // A line absent from the port table, or without a state slot, is ignored.
  if (lineIndex < 0 || static_cast<std::size_t>(lineIndex) >= m_lines.size()) return;
  LineState& state = m_lines[static_cast<std::size_t>(lineIndex)];
  // Nobody asked on this line since polling started: nothing to deliver to.
  if (state.outstandingPoint < 0) return;
  ReceiveEvents events(*this, lineIndex);
  state.receiver.feed(bytes.data(), static_cast<std::size_t>(read), nowMs(), events);
}

// When the previous request still awaits an answer and its reply time-out has not run out, the
// receiver is given the larger of the two data limits, so a late answer to the old request still
// fits. For example, an old request for 5 codes (20 bytes) and a new one for 2 (8 bytes) give 20.
// The new limit is stored only afterwards, for the next call.
void PollScheduler::requestWritten(int lineIndex, const std::uint8_t* request) {
  LineState& line = m_lines[static_cast<std::size_t>(lineIndex)];
  const int asked = MaxAnswerDataLength(request);
  int longest = asked;
  // The answer to the request before may still come, as late as the reply time-out allows.
  if (line.awaitingAnswer && nowMs() - line.writtenMs < kReplyTimeoutMs)
    longest = std::max(longest, line.answerDataLimit);
  ReceiveEvents events(*this, lineIndex);
  line.receiver.requestWritten(longest, events);
  line.answerDataLimit = asked;
}

// Relies on outstandingPoint being set, which PortRxChar checks before feeding. The outstanding
// point wins if its requested address matches. Otherwise the first point on this line asked at
// that address wins, and failing both, the outstanding point.
int PollScheduler::answeredPoint(int lineIndex, std::uint8_t address) const {
  const int outstanding = m_lines[static_cast<std::size_t>(lineIndex)].outstandingPoint;
  if (m_points[static_cast<std::size_t>(outstanding)].requestedAddress == address) return outstanding;
  for (int i = 0; i < m_configuration.pointCount; ++i) {
    const PointState& state = m_points[static_cast<std::size_t>(i)];
    if (state.line == lineIndex && state.requestedAddress == address) return i;
  }
  return outstanding;
}

// Here frame[1] is the address and frame[3] the command. When DecodeFrame yields no device,
// nothing is stamped or counted.
void PollScheduler::frameReceived(int lineIndex, const std::uint8_t* frame, int length) {
  const int pointIndex = answeredPoint(lineIndex, frame[1]);
  ConnectionPoint& point = m_configuration.points[pointIndex];
  const Device* device = DecodeFrame(point, frame, length, m_clock, m_log, m_archive);
  if (!device) return;
  if (IsValuesCommand(frame[3])) feedDevice(pointIndex, static_cast<int>(device - point.devices));
  storeChanged();
  PointState& state = m_points[static_cast<std::size_t>(pointIndex)];
  const std::int64_t now = nowMs();
  // The device's index in its point is its offset from point.devices.
  state.lastAnswerMs[static_cast<std::size_t>(device - point.devices)] = now;
  state.answerRate.answerAccepted(now);
  m_board.update(pointIndex, [](LineDiagnostics& d) { ++d.answersAccepted; });
  LineState& line = m_lines[static_cast<std::size_t>(lineIndex)];
  // Answers from other points are still stored, but only the answer of the outstanding point at
  // its requested address frees the line and wakes the points waiting on it.
  if (pointIndex == line.outstandingPoint && frame[1] == state.requestedAddress && line.awaitingAnswer) {
    line.awaitingAnswer = false;
    wakeWaitingPoints(lineIndex, pointIndex);
  }
}

}  // namespace kvel
