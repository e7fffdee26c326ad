/*
 * Implements Timer over a precise QTimer and keeps its own enabled flag, so a zero interval can
 * stop the QTimer while the timer still reads as enabled. Each change of interval or enabled state
 * goes through apply(), which starts or stops the QTimer.
 */
#include "core/Timer.h"

#include <QTimer>

namespace kvel {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer() {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // QTimer stops itself after a single shot, so the flag follows and isEnabled() turns false.
      if (m_timer.isSingleShot()) m_enabled = false;
      // The handler may destroy this timer.
      auto handler = m_handler;
      if (handler) handler();
    });
  }

  void setInterval(int milliseconds) override {
    m_timer.setInterval(milliseconds);
    // QTimer::start() restarts a running timer, so a new interval counts from now.
    apply();
  }
  int interval() const override { return m_timer.interval(); }
  void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
  void setEnabled(bool enabled) override {
    m_enabled = enabled;
    apply();
  }
  bool isEnabled() const override { return m_enabled; }
  void setHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

 private:
  // A Qt timer of 0 ms would fire on every idle pass; here 0 means "never".
  void apply() {
    if (m_enabled && m_timer.interval() > 0)
      m_timer.start();
    else
      m_timer.stop();
  }

  QTimer m_timer;
  bool m_enabled = false;
  std::function<void()> m_handler;
};

}  // namespace

std::unique_ptr<Timer> QtTimerFactory::createTimer() { return std::make_unique<QtTimer>(); }

}  // namespace kvel
