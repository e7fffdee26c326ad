/*
 * Runs the node program host.js as a child process and talks to it in lines. It prints "ready"
 * once subscribed, a JSON object for each message it receives, and "sent" after each command. The
 * constructor waits for "ready". waitFor and command both go through readLines, which counts
 * "sent" lines and parses the other lines into messages, so messages only grow while one of them
 * runs.
 */
#include "tests/mqtt/SparkplugHost.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace kvel::test {
namespace {

constexpr int kStartMs = 30000;
const QString kNodeDir = QStringLiteral(KVEL_SPARKPLUG_HOST_DIR);

HostMessage parsed(const QJsonObject& line) {
  HostMessage message;
  message.topic = line.value(QStringLiteral("topic")).toString();
  message.payload = line.value(QStringLiteral("payload")).toObject();
  const QStringList levels = message.topic.split(QLatin1Char('/'));
  // spBv1.0/GROUP/TYPE/EDGE[/DEVICE], or spBv1.0/STATE/HOST
  message.type = levels.value(1) == QLatin1String("STATE") ? QStringLiteral("STATE") : levels.value(2);
  message.deviceId = levels.value(4);
  return message;
}

}  // namespace

QString sparkplugHostMissing() {
  if (QFileInfo::exists(QDir(kNodeDir).filePath(QStringLiteral("node_modules/sparkplug-payload")))) return {};
  return QStringLiteral("npm ci --prefix %1").arg(kNodeDir);
}

SparkplugHost::SparkplugHost(const QString& brokerUrl) {
  // Only stderr is forwarded to the test's own output; stdout is kept for the line protocol.
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.setWorkingDirectory(kNodeDir);
  m_process.start(QStringLiteral("node"), {QStringLiteral("host.js"), brokerUrl});
  const QDeadlineTimer deadline(kStartMs);
  // The loop ends on "ready", on the deadline, on a failed start, or when the process exits.
  while (!m_started && !deadline.hasExpired() && m_process.waitForStarted(kStartMs) &&
         m_process.state() == QProcess::Running) {
    if (!m_process.canReadLine() && !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    while (m_process.canReadLine()) m_started = m_started || m_process.readLine().trimmed() == "ready";
  }
}

SparkplugHost::~SparkplugHost() {
  // Closing its input is the first way to end it; if it has not exited within 5 s it is killed.
  m_process.closeWriteChannel();
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

void SparkplugHost::readLines() {
  while (m_process.canReadLine()) {
    const QByteArray line = m_process.readLine().trimmed();
    if (line == "sent") {
      ++m_sent;
      continue;
    }
    const QJsonDocument json = QJsonDocument::fromJson(line);
    // Lines that are not a JSON object with a topic are skipped.
    if (json.isObject() && json.object().contains(QStringLiteral("topic"))) m_messages.push_back(parsed(json.object()));
  }
}

bool SparkplugHost::waitFor(const std::function<bool(const std::vector<HostMessage>&)>& done, int limitMs) {
  const QDeadlineTimer deadline(limitMs);
  // Lines are read before the first check, so a condition that already holds returns true even
  // with no time left.
  readLines();
  while (!done(m_messages)) {
    if (deadline.hasExpired() || m_process.state() != QProcess::Running) return false;
    // Each wait lasts at most 100 ms, so a host that has exited is noticed soon.
    m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    readLines();
  }
  return true;
}

bool SparkplugHost::command(const QString& line) {
  // Success means a new "sent" line after this write: with m_sent at 2 it returns true once the
  // count reaches 3.
  const int before = m_sent;
  m_process.write((line + QLatin1Char('\n')).toUtf8());
  return waitFor([&](const std::vector<HostMessage>&) { return m_sent > before; }, 10000);
}

}  // namespace kvel::test
