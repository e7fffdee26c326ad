#pragma once

#include "core/LogSink.h"

#include <QStringList>

#include <algorithm>

namespace kvel::test {

// A diagnostic log that keeps its lines; switched on unless `on` is cleared.
class RecordingLog final : public LogSink {
 public:
  bool isOn() const override { return on; }
  void writeLine(const QString& message) override { lines.append(message); }

  int count(const QString& message) const { return static_cast<int>(lines.count(message)); }
  int countStartingWith(const QString& prefix) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
  }

  bool on = true;
  QStringList lines;
};

}  // namespace kvel::test
