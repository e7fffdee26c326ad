#pragma once

#include "core/LogSink.h"

#include <QStringList>

#include <algorithm>

namespace kvel::test {

// A switched-on diagnostic log that keeps its lines.
class RecordingLog final : public LogSink {
 public:
  bool isOn() const override { return true; }
  void writeLine(const QString& message) override { lines.append(message); }

  int countStartingWith(const QString& prefix) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
  }

  QStringList lines;
};

}  // namespace kvel::test
