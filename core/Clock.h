#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>

namespace kvel {

// The one source of "now": tests substitute a clock they advance by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time with milliseconds.
  virtual QDateTime now() const = 0;
  // The same instant as milliseconds since 1970-01-01 UTC, for stamps that must be UTC.
  virtual qint64 utcMSecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
  // Milliseconds on a clock nobody sets, for intervals and time-outs: a step of the wall clock
  // (NTP at boot, an operator setting the time) must neither stretch nor cut them. Clocks
  // that never step may count it from the wall time.
  virtual std::int64_t monotonicMs() const { return utcMSecsSinceEpoch(); }
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  // No time-zone work, so that threads other than the main one may ask too.
  qint64 utcMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
  std::int64_t monotonicMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace kvel
