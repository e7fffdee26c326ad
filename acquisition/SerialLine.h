#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace kvel {

// A line failure, with the system's error text.
class EComPort : public std::runtime_error {
 public:
  explicit EComPort(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// What the poll scheduler needs of a serial line: a serial port in the program, a line in
// memory in tests. Failures throw EComPort.
class SerialLine {
 public:
  // Called with the number of bytes waiting, never 0.
  using RxCharHandler = std::function<void(SerialLine& line, int count)>;

  virtual ~SerialLine() = default;
  // A kernel name (ttyS0) or a device path (/dev/pts/7, /tmp/vcom0).
  virtual const QString& Port() const = 0;
  virtual bool Connected() const = 0;
  // Opening an open line, or closing a closed one, does nothing.
  virtual void SetConnected(bool connected) = 0;
  // Hands the bytes to the line; returns how many it took.
  virtual int Write(const std::uint8_t* bytes, int count) = 0;
  // Returns at once with at most count of the bytes that have arrived.
  virtual int Read(std::uint8_t* buffer, int count) = 0;
  virtual void SetOnRxChar(RxCharHandler handler) = 0;
};

}  // namespace kvel
