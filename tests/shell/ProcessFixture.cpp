/*
 * Runs a copy of the program as a child process inside temporary folders. SetUp points this
 * process's XDG_RUNTIME_DIR at the test's runtime folder and copies the program in. prepare sets
 * the environment, working folder and arguments; run, startServer and endWith start or stop the
 * child, and finish turns any ending into an exit code.
 */
#include "tests/shell/ProcessFixture.h"

#include "app/SingleInstanceLock.h"
#include "tests/support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvel::test {

// A loopback port nobody listens on at the moment of asking.
quint16 freePort() {
  // Binding port zero lets the kernel pick a free loopback port, which getsockname reads back. The
  // socket is closed before returning, so another process may take the port first; 0 comes back if
  // binding fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  quint16 port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

void ProcessFixture::SetUp() {
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  ASSERT_TRUE(copyProgramInto(folder.path(), QStringLiteral(KVEL_PROGRAM)));
}

void ProcessFixture::prepare(QProcess& process, const QStringList& arguments, const QProcessEnvironment& extra) const {
  QProcessEnvironment environment = programEnvironment(runtime.path(), dataHome.path());
  // Keys in extra replace the values that programEnvironment chose.
  for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder.path());
  process.setProgram(program());
  process.setArguments(arguments);
}

int ProcessFixture::run(const QStringList& arguments, QByteArray* output, const QProcessEnvironment& extra) const {
  QProcess process;
  prepare(process, arguments, extra);
  process.start();
  const int code = finish(process);
  // Standard output comes first and standard error after it; the two are not interleaved.
  if (output) *output = process.readAllStandardOutput() + process.readAllStandardError();
  return code;
}

bool ProcessFixture::instanceRunning() const {
  SingleInstanceLock probe(QString::fromLatin1(kInstanceLockName));
  return probe.acquire() == SingleInstanceLock::Result::HeldElsewhere;
}

void ProcessFixture::startServer(QProcess& process, const QStringList& arguments, const QProcessEnvironment& extra) {
  prepare(process, arguments, extra);
  process.start();
  ASSERT_TRUE(process.waitForStarted(kProcessWaitMs));
  // Waiting also stops once the process has exited, so a copy that dies at start fails at once
  // rather than after the full wait; the next assert then shows its stderr.
  ASSERT_TRUE(waitFor([&] { return instanceRunning() || process.state() == QProcess::NotRunning; }));
  ASSERT_TRUE(instanceRunning()) << process.readAllStandardError().toStdString();
}

bool ProcessFixture::waitFor(const std::function<bool()>& condition, int limitMs) {
  // Checks every 20 ms: the default 30000 ms gives 1500 tries plus one last check, and a limit
  // under 20 ms leaves only the last check.
  for (int i = 0; i < limitMs / 20; ++i) {
    if (condition()) return true;
    QThread::msleep(20);
  }
  return condition();
}

int ProcessFixture::endWith(QProcess& process, int signal) {
  ::kill(static_cast<pid_t>(process.processId()), signal);
  return finish(process);
}

int ProcessFixture::terminate(QProcess& process) { return endWith(process, SIGTERM); }

int ProcessFixture::finish(QProcess& process) {
  // A process still running after the wait is killed and counted as -1, the same as a crash.
  if (!process.waitForFinished(kProcessWaitMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace kvel::test
