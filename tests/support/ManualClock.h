#pragma once

#include "core/Clock.h"
#include "core/Timer.h"

#include <cstdint>
#include <vector>

namespace kvel::test {

// A clock that moves only when told to, and the timers that run on it: advance() fires every
// due timer in time order, so tests of polling and archiving never sleep.
class ManualClock final : public Clock, public TimerFactory {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)));
  ~ManualClock() override;

  QDateTime now() const override { return m_now; }
  void set(const QDateTime& now) { m_now = now; }
  void advance(std::int64_t milliseconds);

  std::unique_ptr<Timer> createTimer() override;
  // Timers alive now (created and not destroyed), enabled or not.
  int liveTimers() const { return static_cast<int>(m_timers.size()); }

  class ManualTimer;

 private:
  friend class ManualTimer;
  QDateTime m_now;
  std::vector<ManualTimer*> m_timers;
};

}  // namespace kvel::test
