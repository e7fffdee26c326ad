#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace kvel {

// A serial port failure, with the system's error text.
class EComPort : public std::runtime_error {
 public:
  explicit EComPort(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// One serial line at the fixed settings of the gauges: 19200 baud, 8 data bits, no parity,
// 2 stop bits, no flow control, DTR and RTS held inactive. Opened exclusively: a second
// opener of the same device, in this process or another, fails. Receive events arrive on
// the thread that owns the object.
class TCustomComPort : public QObject {
  Q_OBJECT

 public:
  // Called with the number of bytes waiting, never 0.
  using RxCharHandler = std::function<void(TCustomComPort& port, int count)>;

  // Line-setting codes the port reports and applies; nothing else is ever applied.
  static constexpr int kBaudRateCode = 9;  // 19200
  static constexpr int kDataBitsCode = 3;  // 8
  static constexpr int kParityCode = 0;    // none
  static constexpr int kStopBitsCode = 2;  // 2

  explicit TCustomComPort(QObject* parent = nullptr);
  ~TCustomComPort() override;

  // A kernel name (ttyS0) or a device path (/dev/pts/7, /tmp/vcom0).
  const QString& Port() const { return m_port; }
  void SetPort(const QString& name) { m_port = name; }
  int BaudRate() const { return kBaudRateCode; }
  int DataBits() const { return kDataBitsCode; }
  int Parity() const { return kParityCode; }
  int StopBits() const { return kStopBitsCode; }
  std::int32_t Tag() const { return m_tag; }
  void SetTag(std::int32_t tag) { m_tag = tag; }
  void SetOnRxChar(RxCharHandler handler) { m_onRxChar = std::move(handler); }

  bool Connected() const { return m_serial.isOpen(); }
  // Opening an open port, or closing a closed one, does nothing. Throws EComPort.
  void SetConnected(bool connected);
  // Hands the bytes to the driver; returns how many it took. Throws EComPort.
  int Write(const std::uint8_t* bytes, int count);
  // Returns at once with at most count of the bytes that have arrived. Throws EComPort.
  int Read(std::uint8_t* buffer, int count);
  int InputCount() const;

 private:
  void open();
  void close();
  [[noreturn]] void fail(const QString& message);
  // A port whose adapter went away stays "open" in Qt; close it once control is back in
  // the event loop (never inside Qt's own notification), so the next request opens it afresh.
  void closeAfterFailure();
  void onErrorOccurred(QSerialPort::SerialPortError error);
  void onReadyRead();

  QSerialPort m_serial;
  QString m_port;
  std::int32_t m_tag = 0;
  RxCharHandler m_onRxChar;
  // Tells a queued failure close apart from a port opened again since.
  std::uint64_t m_openCount = 0;
  bool m_closePending = false;
};

}  // namespace kvel
