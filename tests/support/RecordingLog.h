#pragma once

#include "core/LogSink.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace kvel::test {

// A diagnostic log that keeps its lines; switched on unless `on` is cleared.
class RecordingLog final : public LogSink {
 public:
  bool isOn() const override { return on; }
  void writeLine(const QString& message) override { lines.append(message); }

  int count(const QString& message) const { return static_cast<int>(lines.count(message)); }
  int countStartingWith(const QString& prefix) const {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
  }

  bool on = true;
  QStringList lines;
};

// A diagnostic log written from another thread (an endpoint's): keeps its lines under a lock.
class ThreadRecordingLog final : public LogSink {
 public:
  bool isOn() const override { return true; }
  void writeLine(const QString& message) override {
    const std::lock_guard lock(m_mutex);
    m_lines.append(message);
  }
  // The lines that contain `part`.
  QStringList linesWith(const QString& part) const {
    const std::lock_guard lock(m_mutex);
    return m_lines.filter(part);
  }
  bool contains(const QString& part) const { return !linesWith(part).isEmpty(); }
  int count(const QString& message) const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.count(message));
  }

 private:
  mutable std::mutex m_mutex;
  QStringList m_lines;
};

}  // namespace kvel::test
