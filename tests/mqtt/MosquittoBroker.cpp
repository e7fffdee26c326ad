/*
 * Runs mosquitto as a child process for tests. The constructor picks a free loopback port and
 * writes mosquitto.conf into a temporary folder. start launches the broker and polls until the
 * port accepts connections. stop sends SIGTERM and kills the process if it lingers, adding its
 * merged output to what output() returns.
 */
#include "tests/mqtt/MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace kvel::test {
namespace {

constexpr int kWaitMs = 10000;

bool takesConnections(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // Each probe waits at most 200 ms for a connection.
  return socket.waitForConnected(200);
}

}  // namespace

quint16 MosquittoBroker::freePort() {
  QTcpServer probe;
  // Port 0 lets the system choose a port. 0 is returned when listening fails, and start() then
  // refuses to run.
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

MosquittoBroker::MosquittoBroker(const QString& extraConfig) : m_port(freePort()) {
  // Started as root (as in CI), it would drop to its own user, who cannot read or write the
  // test's private folder; as anyone else the line changes nothing.
  const QString config = QStringLiteral(
                             "user root\n"
                             "listener %1 127.0.0.1\n"
                             "persistence true\n"
                             "persistence_location %2/\n"
                             "queue_qos0_messages true\n"
                             "max_queued_messages 0\n"
                             "log_dest stdout\n")
                             .arg(m_port)
                             .arg(m_folder.path());
  // Extra lines replace the anonymous default, so they have to admit clients themselves.
  QString extra = extraConfig.isEmpty() ? QStringLiteral("allow_anonymous true\n") : extraConfig;
  // %1 becomes the broker's folder, so extra lines can name files written there with file().
  extra.replace(QStringLiteral("%1"), m_folder.path());
  m_folder.write(QStringLiteral("mosquitto.conf"), (config + extra).toUtf8());
  // stdout and stderr are merged into one channel, so output() holds both.
  m_process.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start() {
  if (m_port == 0) return false;
  m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), m_folder.file(QStringLiteral("mosquitto.conf"))});
  if (!m_process.waitForStarted(kWaitMs)) return false;
  const QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    // If the broker exits early, for example on a bad configuration, the wait ends at once instead
    // of running out the 10 s.
    if (m_process.state() != QProcess::Running) return false;
    if (takesConnections(m_port)) return true;
    QThread::msleep(50);
  }
  return false;
}

void MosquittoBroker::stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
  // If the broker has not ended within 10 s of SIGTERM, it is killed and waited for again.
  if (!m_process.waitForFinished(kWaitMs)) {
    m_process.kill();
    m_process.waitForFinished(kWaitMs);
  }
  // Output accumulates in m_said, so text from earlier runs is kept across restarts.
  m_said += QString::fromUtf8(m_process.readAll());
}

QString MosquittoBroker::output() {
  m_said += QString::fromUtf8(m_process.readAll());
  return m_said;
}

}  // namespace kvel::test
