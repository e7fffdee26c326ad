#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvel::test {

// kvel-gauge-sim as a child process: started and waited for by its first line of output
// (the device path), driven by command lines, ended by its own process id.
class SimulatorProcess {
 public:
  explicit SimulatorProcess(const QStringList& arguments);
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Empty when the simulator did not start.
  const QString& path() const { return m_path; }
  // The simulator's reply ("ok" or "error: ..."), or empty when none came in time.
  QString command(const QString& line);
  void stop();

 private:
  QString readLine();

  QProcess m_process;
  QString m_path;
};

}  // namespace kvel::test
