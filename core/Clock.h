#pragma once

#include <QDateTime>

namespace kvel {

// The one source of "now": tests substitute a clock they advance by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time with milliseconds.
  virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace kvel
