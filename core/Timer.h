#pragma once

#include <functional>
#include <memory>

namespace kvel {

// A main-thread timer. As in the system's original framework, a timer whose interval is 0
// never fires, even when enabled.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void setInterval(int milliseconds) = 0;
  virtual int interval() const = 0;
  virtual void setSingleShot(bool singleShot) = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
  virtual void setHandler(std::function<void()> handler) = 0;
};

class TimerFactory {
 public:
  virtual ~TimerFactory() = default;
  virtual std::unique_ptr<Timer> createTimer() = 0;
};

// Timers on the Qt event loop of the calling thread.
class QtTimerFactory final : public TimerFactory {
 public:
  std::unique_ptr<Timer> createTimer() override;
};

}  // namespace kvel
