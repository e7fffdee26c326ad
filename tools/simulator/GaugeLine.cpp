/*
 * Opens the simulator's end of the serial line and writes answers to it. The default constructor
 * creates a pseudo-terminal, also opens its slave and makes the slave raw at 19200 baud with two
 * stop bits. The other constructor opens and configures a named device instead. Both close
 * whatever they already opened before rethrowing a failure, and the destructor closes the same
 * descriptors.
 */
#include "tools/simulator/GaugeLine.h"

#include <QByteArray>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kvel::sim {
namespace {

// Appends errno's text, so it must run straight after the failing call, before anything else can
// change errno.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

void makeRaw(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) fail("tcgetattr");
  ::cfmakeraw(&settings);
  // cfmakeraw gives 8 data bits without parity; CSTOPB adds the second stop bit and CLOCAL ignores
  // the modem lines.
  settings.c_cflag |= CSTOPB | CLOCAL | CREAD;
  ::cfsetispeed(&settings, B19200);
  ::cfsetospeed(&settings, B19200);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) fail("tcsetattr");
}

}  // namespace

GaugeLine::GaugeLine() {
  try {
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0) fail("posix_openpt");
    if (::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) fail("unlockpt");
    const char* slave = ::ptsname(m_fd);
    if (!slave) fail("ptsname");
    m_path = QString::fromLocal8Bit(slave);
    m_slaveFd = ::open(slave, O_RDWR | O_NOCTTY);
    if (m_slaveFd < 0) fail("open slave");
    makeRaw(m_slaveFd);
  } catch (...) {
    closeAll();
    throw;
  }
}

GaugeLine::GaugeLine(const QString& devicePath) : m_path(devicePath) {
  m_fd = ::open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  // Nothing is open yet, so throwing at once leaves nothing to close.
  if (m_fd < 0) fail("open");
  try {
    makeRaw(m_fd);
  } catch (...) {
    closeAll();
    throw;
  }
}

GaugeLine::~GaugeLine() { closeAll(); }

void GaugeLine::closeAll() {
  if (m_slaveFd >= 0) ::close(m_slaveFd);
  if (m_fd >= 0) ::close(m_fd);
  m_slaveFd = -1;
  m_fd = -1;
}

void GaugeLine::write(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    // Loops because write may take only part of the bytes; an interrupted call is retried, and any
    // other failure or a zero result drops the rest of the answer.
    const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody at the other end; the master notices the silence
    done += n;
  }
}

}  // namespace kvel::sim
