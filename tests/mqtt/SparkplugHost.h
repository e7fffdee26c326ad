#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <vector>

namespace kvel::test {

// One message as the independent host decoded it.
struct HostMessage {
  QString topic;
  QString type;      // NBIRTH, DDATA, ... or STATE
  QString deviceId;  // empty for node messages
  QJsonObject payload;
};

// The Sparkplug host of tests/mqtt/node (npm's mqtt and sparkplug-payload, nothing of ours) as a
// child process: it records every message under spBv1.0 on the broker and sends NCMD and STATE
// on request.
class SparkplugHost {
 public:
  // Starts it and waits until it has subscribed; started() tells whether that happened.
  explicit SparkplugHost(const QString& brokerUrl);
  ~SparkplugHost();
  SparkplugHost(const SparkplugHost&) = delete;
  SparkplugHost& operator=(const SparkplugHost&) = delete;

  bool started() const { return m_started; }
  // Reads what has come until `done` holds for the messages so far, or the time is up.
  bool waitFor(const std::function<bool(const std::vector<HostMessage>&)>& done, int limitMs);
  const std::vector<HostMessage>& messages() const { return m_messages; }
  // A command of host.js ("rebirth GROUP EDGE", "state HOST online"); true once sent.
  bool command(const QString& line);

 private:
  void readLines();

  QProcess m_process;
  bool m_started = false;
  int m_sent = 0;
  std::vector<HostMessage> m_messages;
};

// The host package is installed; otherwise what to run.
QString sparkplugHostMissing();

}  // namespace kvel::test
