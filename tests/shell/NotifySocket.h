#pragma once

#include <QByteArrayList>
#include <QString>

namespace kvel::test {

// A datagram socket standing in for the service manager: its path goes into NOTIFY_SOCKET,
// and what a process tells the manager is read from it.
class NotifySocket {
 public:
  explicit NotifySocket(const QString& path);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool isOpen() const { return m_fd >= 0; }
  const QString& path() const { return m_path; }
  // Every message received since the last call, without waiting.
  QByteArrayList take();
  // Waits until a message holding the line has come; every message read meanwhile is kept.
  bool waitForLine(const QByteArray& line, int limitMs);
  const QByteArrayList& received() const { return m_received; }
  void clear() {
    take();
    m_received.clear();
  }

 private:
  QString m_path;
  int m_fd = -1;
  QByteArrayList m_received;
};

}  // namespace kvel::test
