/*
 * A clock that moves only when the test calls advance, and fires its timers in due order during
 * that call. Timers register with the clock when built and leave when destroyed.
 */
#include "tests/support/ManualClock.h"

#include <algorithm>
#include <limits>

namespace kvel::test {

class ManualClock::ManualTimer final : public Timer {
 public:
  explicit ManualTimer(ManualClock& clock) : m_clock(clock) { m_clock.m_timers.push_back(this); }
  ~ManualTimer() override { std::erase(m_clock.m_timers, this); }

  void setInterval(int milliseconds) override {
    m_interval = milliseconds;
    rearm();
  }
  int interval() const override { return m_interval; }
  void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
  void setEnabled(bool enabled) override {
    m_enabled = enabled;
    rearm();
  }
  bool isEnabled() const override { return m_enabled; }
  void setHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

  bool armed() const { return m_enabled && m_interval > 0; }
  std::int64_t due() const { return m_due; }

  void fire() {
    if (m_singleShot)
      m_enabled = false;
    else
      m_due += m_interval;
    // The handler may destroy this timer.
    auto handler = m_handler;
    if (handler) handler();
  }

 private:
  void rearm() {
    // Arming counts from the current time, so a new interval or re-enabling the timer restarts the
    // wait.
    if (armed()) m_due = m_clock.m_monotonicMs + m_interval;
  }

  ManualClock& m_clock;
  int m_interval = 1000;
  bool m_singleShot = false;
  bool m_enabled = false;
  std::int64_t m_due = 0;
  std::function<void()> m_handler;
};

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

ManualClock::~ManualClock() = default;

void ManualClock::advance(std::int64_t milliseconds) {
  const std::int64_t end = m_monotonicMs + milliseconds;
  for (;;) {
    ManualTimer* next = nullptr;
    for (ManualTimer* timer : m_timers) {
      // With equal due times the strict comparison keeps the earlier-registered timer.
      if (timer->armed() && timer->due() <= end && (!next || timer->due() < next->due())) next = timer;
    }
    if (!next) break;
    // Both clocks jump to the chosen timer's due time before it fires, so its handler sees that
    // time; a 1000 ms repeating timer advanced by 2500 fires at 1000 and 2000.
    m_now = m_now.addMSecs(next->due() - m_monotonicMs);
    m_monotonicMs = next->due();
    next->fire();
  }
  // After the last firing, the remaining time is added so both clocks end exactly the requested
  // milliseconds later.
  m_now = m_now.addMSecs(end - m_monotonicMs);
  m_monotonicMs = end;
}

std::unique_ptr<Timer> ManualClock::createTimer() { return std::make_unique<ManualTimer>(*this); }

}  // namespace kvel::test
