#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace kvel {

// Where subsystems put diagnostic-log lines. Callers test isOn() before building a line, so
// a switched-off log costs nothing.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool isOn() const = 0;
  virtual void writeLine(const QString& message) = 0;
};

// A log that is always off, for code that runs without one.
class NullLogSink final : public LogSink {
 public:
  bool isOn() const override { return false; }
  void writeLine(const QString&) override {}
};

// "B5 01 02 " — two upper-case hex digits and a blank per byte.
QString hexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace kvel
