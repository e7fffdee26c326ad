#pragma once

#include "tests/support/TempFolder.h"

#include <QProcess>
#include <QString>

namespace kvel::test {

// Debian's mosquitto as a child process on a loopback port, with a configuration of the test's
// own: anonymous clients, and sessions and their queued messages kept on disk across a restart,
// so that a host that subscribed once misses nothing while the broker is down.
class MosquittoBroker {
 public:
  // `extraConfig`: further lines of mosquitto.conf; `%1` in them stands for the broker's folder.
  explicit MosquittoBroker(const QString& extraConfig = {});
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Starts on the same port every time; false when it does not take connections.
  bool start();
  // Ends it by its process id, as a service manager would (SIGTERM), and waits.
  void stop();
  quint16 port() const { return m_port; }
  QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
  // What it said, for a failure message.
  QString output();
  // A file in the broker's own folder, for what extra lines name.
  QString file(const QString& name) const { return m_folder.file(name); }
  // A loopback port no one listens on now.
  static quint16 freePort();

 private:
  TempFolder m_folder;
  QProcess m_process;
  quint16 m_port = 0;
  QString m_said;
};

}  // namespace kvel::test
