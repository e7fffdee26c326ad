/*
 * Talks to the gauge simulator over its standard input and output, one line at a time. The
 * constructor reads the first line as the device path. Each command writes one line and waits up
 * to ten seconds for the reply line. stop() kills the process and waits for it; when it runs again
 * from the destructor it does nothing.
 */
#include "tests/support/SimulatorProcess.h"

#include <QDeadlineTimer>

namespace kvel::test {
namespace {

constexpr int kReplyMs = 10000;

}  // namespace

SimulatorProcess::SimulatorProcess(const QStringList& arguments) {
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start(QStringLiteral(KVEL_GAUGE_SIM), arguments);
  // If the start fails, or no first line comes in time, the path stays empty.
  if (m_process.waitForStarted(kReplyMs)) m_path = readLine();
}

SimulatorProcess::~SimulatorProcess() { stop(); }

void SimulatorProcess::stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.kill();
  m_process.waitForFinished(kReplyMs);
}

QString SimulatorProcess::command(const QString& line) {
  m_process.write((line + QLatin1Char('\n')).toLocal8Bit());
  return readLine();
}

QString SimulatorProcess::readLine() {
  const QDeadlineTimer deadline(kReplyMs);
  while (!m_process.canReadLine()) {
    // remainingTime() shrinks across passes, so all waits together stay within ten seconds; a
    // child that has exited gives an empty reply at once.
    if (m_process.state() != QProcess::Running ||
        !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return {};
  }
  return QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

}  // namespace kvel::test
