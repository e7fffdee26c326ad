#pragma once

#include <QDateTime>

namespace kvel {

// The one source of "now": tests substitute a clock they advance by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time with milliseconds.
  virtual QDateTime now() const = 0;
  // The same instant as milliseconds since 1970-01-01 UTC, for stamps that must be UTC.
  virtual qint64 utcMSecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  // No time-zone work, so that threads other than the main one may ask too.
  qint64 utcMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

}  // namespace kvel
