#pragma once

#include "acquisition/AnswerRate.h"
#include "acquisition/LineDiagnosticsBoard.h"
#include "acquisition/LineReceiver.h"
#include "acquisition/Protocol.h"
#include "acquisition/SerialPortTable.h"
#include "config/Limits.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kvel {

class Clock;
struct ConnectionPoint;
struct Device;
class Configuration;
class ImmediateArchive;
class LogSink;
class StoreFeed;
class Timer;
class TimerFactory;

// The pause on the line before every request, which the gauges need after their last
// answer; it is waited for on a timer, never by blocking.
inline constexpr int kRequestPauseMs = 20;

// How long a request keeps a line shared by two points to itself while its answer is
// awaited: the longest answer (249 bytes) takes 143 ms at 19200 baud 8N2.
inline constexpr int kReplyTimeoutMs = 300;

// Without a setting, a device is taken for not answering once this many round robins of
// its point pass without an answer from it, however few polls that took.
inline constexpr int kNoAnswerRounds = 5;

// The poll timer's interval for a period in seconds: computed in double from the stored
// float and truncated. A period that is not finite, negative, or too long for the timer
// gives 0, a timer that never fires.
int PollIntervalMs(float seconds);

// Polls every bound connection point round robin, one device per tick, and keeps the
// measurement store of the configuration's records current. Points naming the same line
// take turns on it, one request in flight. Everything runs on the thread of the timers and
// the lines; nothing blocks.
class PollScheduler {
 public:
  // Called with true when polling starts, false when it stops (the publication timer).
  using PublicationSwitch = std::function<void(bool enabled)>;
  // Called on this thread right after the store has taken an answer or marked devices silent.
  using StoreChanged = std::function<void()>;

  // All references must outlive the scheduler; archive may be null.
  PollScheduler(Configuration& configuration, SerialPortTable& serialPorts, TimerFactory& timers, const Clock& clock,
                LogSink& log, ImmediateArchive* archive, PublicationSwitch switchPublication);
  // Destroys the poll timers, whose handlers point here; lines are left as they are.
  ~PollScheduler();
  PollScheduler(const PollScheduler&) = delete;
  PollScheduler& operator=(const PollScheduler&) = delete;

  // How long a device may go without an answer before it is marked as not answering;
  // 0 takes kNoAnswerRounds round robins of its point.
  void setNoAnswerLimitMs(int milliseconds) { m_noAnswerLimitMs = milliseconds; }
  void setStoreChanged(StoreChanged storeChanged) { m_storeChanged = std::move(storeChanged); }
  // Every accepted answer and every device marked silent goes to the feed; may be null.
  void setFeed(StoreFeed* feed) { m_feed = feed; }

  void StartPolling();
  void StopPolling();
  void OnPollTimer(int pointIndex);
  void SendRequest(int pointIndex, int deviceIndex);
  // The handler of every line's receive event.
  void PortRxChar(SerialLine& line, int count);

  const LineDiagnosticsSource& diagnostics() const { return m_board; }

 private:
  class ReceiveEvents;

  struct PendingWrite {
    std::unique_ptr<Timer> timer;
    std::uint8_t frame[kRequestBufferBytes] = {};
    int length = 0;
  };
  struct PointState {
    PendingWrite pending;
    int line = -1;  // in the table
    // The address of the last request written, for an answer that comes late.
    int requestedAddress = -1;
    std::array<std::int64_t, kMaxDevices> lastAnswerMs{};
    AnswerRate answerRate;
    QString openErrorLogged;  // until the line opens again
  };
  struct LineState {
    LineReceiver receiver;
    int outstandingPoint = -1;  // whose request was written last
    std::int64_t writtenMs = 0;
    bool awaitingAnswer = false;
    int answerDataLimit = kMaxDataLength;  // of the outstanding request's answer
  };

  void resetStore(ConnectionPoint& point);
  void bindPort(int pointIndex);
  void pollNextDevice(int pointIndex);
  bool writePending(int pointIndex) const;
  void cancelPendingWrites();
  void writeRequest(int pointIndex);
  // Another point's request on the same line still waits for its answer.
  std::int64_t lineBusyForMs(int pointIndex) const;
  // The other points waiting for the line get it after the pause the gauges need.
  void wakeWaitingPoints(int lineIndex, int answeredPoint);
  // Before the request becomes the line's outstanding one.
  void requestWritten(int lineIndex, const std::uint8_t* request);
  void frameReceived(int lineIndex, const std::uint8_t* frame, int length);
  // The point an answer from this address belongs to: the one that asked it last, else
  // the one whose request is outstanding.
  int answeredPoint(int lineIndex, std::uint8_t address) const;
  void markSilentDevices(int pointIndex);
  std::int64_t noAnswerLimitMs(const ConnectionPoint& point) const;
  void recordFailure(int pointIndex, const QString& text);
  int lineIndexOf(const SerialLine& line) const;
  std::int64_t nowMs() const;
  void feedDevice(int pointIndex, int deviceIndex) const;
  void storeChanged() const {
    if (m_storeChanged) m_storeChanged();
  }

  Configuration& m_configuration;
  SerialPortTable& m_serialPorts;
  TimerFactory& m_timers;
  const Clock& m_clock;
  LogSink& m_log;
  ImmediateArchive* m_archive = nullptr;
  PublicationSwitch m_switchPublication;
  int m_noAnswerLimitMs = 0;
  std::array<PointState, kMaxPoints> m_points;
  std::vector<LineState> m_lines;
  LineDiagnosticsBoard m_board;
  StoreChanged m_storeChanged;
  StoreFeed* m_feed = nullptr;
};

}  // namespace kvel
