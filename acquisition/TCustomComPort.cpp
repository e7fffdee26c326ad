#include "acquisition/TCustomComPort.h"

#include <QMetaObject>

#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace kvel {
namespace {

// Where Qt looks for a port of this name.
QString systemLocation(const QString& name) {
  return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

QString systemErrorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

TCustomComPort::TCustomComPort(QObject* parent) : QObject(parent) {
  connect(&m_serial, &QSerialPort::readyRead, this, &TCustomComPort::onReadyRead);
  connect(&m_serial, &QSerialPort::errorOccurred, this, &TCustomComPort::onErrorOccurred);
}

TCustomComPort::~TCustomComPort() { close(); }

void TCustomComPort::SetConnected(bool connected) {
  if (connected == m_serial.isOpen()) return;
  if (connected)
    open();
  else
    close();
}

void TCustomComPort::open() {
  // Qt syncs a lock file to disk before it finds the device missing: an absent adapter,
  // asked at every poll, would stall the thread each time.
  const QString device = m_devicePath.isEmpty() ? systemLocation(m_port) : m_devicePath;
  if (::access(device.toLocal8Bit().constData(), F_OK) != 0) throw EComPort(systemErrorText());
  m_serial.setPortName(device);
  m_serial.setBaudRate(QSerialPort::Baud19200);
  m_serial.setDataBits(QSerialPort::Data8);
  m_serial.setParity(QSerialPort::NoParity);
  m_serial.setStopBits(QSerialPort::TwoStop);
  m_serial.setFlowControl(QSerialPort::NoFlowControl);
  if (!m_serial.open(QIODevice::ReadWrite)) {
    const QString message = m_serial.errorString();
    m_serial.clearError();
    throw EComPort(message);
  }
  // Qt's lock file is keyed by the name, so the same device under another path (a link,
  // /dev/ttyS0 beside ttyS0) would slip through, and TIOCEXCL does not stop root.
  if (::flock(static_cast<int>(m_serial.handle()), LOCK_EX | LOCK_NB) != 0) {
    const QString message = systemErrorText();
    m_serial.close();
    throw EComPort(message);
  }
  ++m_openCount;
  // A pseudo-terminal or a bare adapter refuses DTR/RTS control; the line still works.
  m_serial.setDataTerminalReady(false);
  m_serial.setRequestToSend(false);
  m_serial.clearError();
}

void TCustomComPort::close() {
  if (!m_serial.isOpen()) return;
  m_serial.clear();
  m_serial.close();
  m_serial.clearError();
}

void TCustomComPort::fail(const QString& message) {
  closeAfterFailure();
  throw EComPort(message);
}

void TCustomComPort::closeAfterFailure() {
  if (m_closePending) return;
  m_closePending = true;
  const std::uint64_t failedOpen = m_openCount;
  QMetaObject::invokeMethod(
      this,
      [this, failedOpen] {
        m_closePending = false;
        if (m_openCount == failedOpen) close();
      },
      Qt::QueuedConnection);
}

int TCustomComPort::Write(const std::uint8_t* bytes, int count) {
  if (!m_serial.isOpen()) throw EComPort(QStringLiteral("Порт %1 закрыт").arg(m_port));
  m_serial.clearError();
  const qint64 written = m_serial.write(reinterpret_cast<const char*>(bytes), count);
  // Hand the bytes to the driver now rather than on the next pass of the event loop.
  if (written > 0) m_serial.flush();
  if (written < 0 || m_serial.error() != QSerialPort::NoError) fail(m_serial.errorString());
  return static_cast<int>(written);
}

int TCustomComPort::Read(std::uint8_t* buffer, int count) {
  if (!m_serial.isOpen()) throw EComPort(QStringLiteral("Порт %1 закрыт").arg(m_port));
  const qint64 read = m_serial.read(reinterpret_cast<char*>(buffer), count);
  if (read < 0) fail(m_serial.errorString());
  return static_cast<int>(read);
}

int TCustomComPort::InputCount() const { return m_serial.isOpen() ? static_cast<int>(m_serial.bytesAvailable()) : 0; }

void TCustomComPort::onErrorOccurred(QSerialPort::SerialPortError error) {
  // A pseudo-terminal whose master went away reads as end of file, which Qt reports as a
  // ReadError on every pass of the event loop; an unplugged adapter gives a ResourceError.
  if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError || error == QSerialPort::WriteError)
    closeAfterFailure();
}

void TCustomComPort::onReadyRead() {
  const int count = InputCount();
  if (count > 0 && m_onRxChar) m_onRxChar(*this, count);
}

}  // namespace kvel
