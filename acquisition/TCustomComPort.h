#pragma once

#include "acquisition/SerialLine.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>

namespace kvel {

// One serial line at the fixed settings of the gauges: 19200 baud, 8 data bits, no parity,
// 2 stop bits, no flow control, DTR and RTS held inactive. Opened exclusively: a second
// opener of the same device, in this process or another, fails. Receive events arrive on
// the thread that owns the object.
class TCustomComPort : public QObject, public SerialLine {
  Q_OBJECT

 public:
  // Line-setting codes the port reports and applies; nothing else is ever applied.
  static constexpr int kBaudRateCode = 9;  // 19200
  static constexpr int kDataBitsCode = 3;  // 8
  static constexpr int kParityCode = 0;    // none
  static constexpr int kStopBitsCode = 2;  // 2

  explicit TCustomComPort(QObject* parent = nullptr);
  ~TCustomComPort() override;

  const QString& Port() const override { return m_port; }
  void SetPort(const QString& name) { m_port = name; }
  // The device opened for the port; without one, the name is the device (under /dev/ unless
  // it is a path).
  void SetDevicePath(const QString& path) { m_devicePath = path; }
  int BaudRate() const { return kBaudRateCode; }
  int DataBits() const { return kDataBitsCode; }
  int Parity() const { return kParityCode; }
  int StopBits() const { return kStopBitsCode; }
  void SetOnRxChar(RxCharHandler handler) override { m_onRxChar = std::move(handler); }

  bool Connected() const override { return m_serial.isOpen(); }
  void SetConnected(bool connected) override;
  // Hands the bytes to the driver.
  int Write(const std::uint8_t* bytes, int count) override;
  int Read(std::uint8_t* buffer, int count) override;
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
  QString m_devicePath;
  RxCharHandler m_onRxChar;
  // Tells a queued failure close apart from a port opened again since.
  std::uint64_t m_openCount = 0;
  bool m_closePending = false;
};

}  // namespace kvel
