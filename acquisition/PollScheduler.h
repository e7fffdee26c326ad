#pragma once

#include "acquisition/Protocol.h"
#include "acquisition/SerialPortTable.h"
#include "config/Limits.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kvel {

class Clock;
struct ConnectionPoint;
class Configuration;
class ImmediateArchive;
class LogSink;
class Timer;
class TimerFactory;

// The pause on the line before every request, which the gauges need after their last
// answer; it is waited for on a timer, never by blocking.
inline constexpr int kRequestPauseMs = 20;

// The poll timer's interval for a period in seconds: computed in double from the stored
// float and truncated. A period that is not finite, negative, or too long for the timer
// gives 0, a timer that never fires.
int PollIntervalMs(float seconds);

// Polls every bound connection point round robin, one device per tick, and keeps the
// measurement store of the configuration's records current. Everything runs on the
// thread of the timers and the ports; nothing blocks.
class PollScheduler {
 public:
  // Called with true when polling starts, false when it stops (the publication timer).
  using PublicationSwitch = std::function<void(bool enabled)>;
  // Called on this thread right after the store has taken an answer or marked devices silent.
  using StoreChanged = std::function<void()>;

  // All references must outlive the scheduler; archive may be null.
  PollScheduler(Configuration& configuration, SerialPortTable& serialPorts, TimerFactory& timers,
                const Clock& clock, LogSink& log, ImmediateArchive* archive, PublicationSwitch switchPublication);
  // Destroys the poll timers, whose handlers point here; ports are left as they are.
  ~PollScheduler();
  PollScheduler(const PollScheduler&) = delete;
  PollScheduler& operator=(const PollScheduler&) = delete;

  void setStoreChanged(StoreChanged storeChanged) { m_storeChanged = std::move(storeChanged); }

  void StartPolling();
  void StopPolling();
  void OnPollTimer(int pointIndex);
  void SendRequest(int pointIndex, int deviceIndex);
  // The handler of every port's receive event.
  void PortRxChar(TCustomComPort& port, int count);

 private:
  struct PendingWrite {
    std::unique_ptr<Timer> timer;
    TComPort* port = nullptr;
    std::uint8_t frame[kRequestBufferBytes] = {};
    int length = 0;
  };

  void resetStore(ConnectionPoint& point);
  void bindPort(int pointIndex);
  bool writePending(int pointIndex) const;
  void cancelPendingWrites();
  void writeRequest(int pointIndex);
  void storeChanged() const {
    if (m_storeChanged) m_storeChanged();
  }
  void assemble(ConnectionPoint& point, const QString& portName, const std::uint8_t* bytes, int count);

  Configuration& m_configuration;
  SerialPortTable& m_serialPorts;
  TimerFactory& m_timers;
  const Clock& m_clock;
  LogSink& m_log;
  ImmediateArchive* m_archive = nullptr;
  PublicationSwitch m_switchPublication;
  StoreChanged m_storeChanged;
  std::array<PendingWrite, kMaxPoints> m_pending;
};

}  // namespace kvel
