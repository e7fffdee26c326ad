/*
 * Binds a non-blocking Unix datagram socket at a file path and gathers the datagrams sent to it.
 * take drains whatever is queued into the received list. waitForLine polls and drains until a
 * message carrying the given line shows up in that list.
 */
#include "tests/shell/NotifySocket.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvel::test {

NotifySocket::NotifySocket(const QString& path) : m_path(path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  // If the path does not fit in sun_path together with its terminating zero, m_fd stays at -1 and
  // isOpen reports false.
  if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

NotifySocket::~NotifySocket() {
  if (m_fd >= 0) ::close(m_fd);
  QFile::remove(m_path);
}

QByteArrayList NotifySocket::take() {
  QByteArrayList messages;
  char buffer[4096];
  // The socket is non-blocking, so recv returns -1 as soon as the queue is empty and the loop
  // ends; any datagram longer than 4096 bytes is cut to that size.
  for (ssize_t n; m_fd >= 0 && (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
    messages.append(QByteArray(buffer, static_cast<qsizetype>(n)));
  m_received += messages;
  return messages;
}

bool NotifySocket::waitForLine(const QByteArray& line, int limitMs) {
  const auto seen = [&] {
    for (const QByteArray& message : m_received)
      if (message.split('\n').contains(line)) return true;
    return false;
  };
  const QDeadlineTimer deadline(limitMs);
  while (!seen()) {
    if (deadline.hasExpired() || m_fd < 0) return false;
    pollfd wait{m_fd, POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    take();
  }
  return true;
}

}  // namespace kvel::test
