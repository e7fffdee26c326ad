#pragma once

#include "core/Clock.h"
#include "core/Timer.h"

#include <cstdint>
#include <vector>

namespace kvel::test {

// A clock that moves only when told to, and the timers that run on it: advance() moves the wall
// and the monotonic time and fires every due timer in time order, so tests of polling and
// archiving never sleep; set() steps the wall time alone, as a person or NTP would, and
// timers, like the system's, go by the monotonic time.
class ManualClock final : public Clock, public TimerFactory {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)));
  ~ManualClock() override;

  QDateTime now() const override { return m_now; }
  std::int64_t monotonicMs() const override { return m_monotonicMs; }
  void set(const QDateTime& now) { m_now = now; }
  void advance(std::int64_t milliseconds);
  // Time passes while the thread is held: both clocks move and no timer fires until the
  // next advance().
  void hold(std::int64_t milliseconds) {
    m_now = m_now.addMSecs(milliseconds);
    m_monotonicMs += milliseconds;
  }

  std::unique_ptr<Timer> createTimer() override;
  // Timers alive now (created and not destroyed), enabled or not.
  int liveTimers() const { return static_cast<int>(m_timers.size()); }

  class ManualTimer;

 private:
  friend class ManualTimer;
  QDateTime m_now;
  std::int64_t m_monotonicMs = 0;
  std::vector<ManualTimer*> m_timers;
};

}  // namespace kvel::test
