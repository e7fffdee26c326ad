#include "tests/shell/NotifySocket.h"
#include "tests/shell/ProcessFixture.h"

#include <QFile>
#include <QStandardPaths>

#include <csignal>

namespace kvel::test {
namespace {

// Stop signals end the server in order whatever it is doing: the exit code is 0, the service
// manager hears STOPPING=1 and the shutdown steps ran (GRAPH_PERIOD written).
class StopSignalsTest : public ProcessFixture {
 protected:
  NotifySocket manager{runtime.file(QStringLiteral("notify"))};

  QProcessEnvironment supervised() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
    return environment;
  }
  bool endedInOrder() {
    const bool written = folder.read(QStringLiteral("kvel.ini")).contains("GRAPH_PERIOD=0");
    QFile::remove(folder.file(QStringLiteral("kvel.ini")));
    return written && manager.waitForLine("STOPPING=1", kProcessWaitMs);
  }

  // Starts with the window shown, stopped alternately while starting up and once the window
  // is up; in every other pair the stop comes twice in a row.
  void stopRepeatedly(const QProcessEnvironment& environment) {
    for (int i = 0; i < 20; ++i) {
      manager.clear();
      QProcess server;
      startServer(server, {}, environment);
      if (i % 2 == 1) {
        ASSERT_TRUE(manager.waitForLine("READY=1", kProcessWaitMs)) << i;
      }
      if (i % 4 >= 2) ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
      EXPECT_EQ(terminate(server), 0) << "start " << i;
      EXPECT_TRUE(endedInOrder()) << "start " << i;
    }
  }
};

TEST_F(StopSignalsTest, SigtermSigintAndSighupEachEndInOrder) {
  ASSERT_TRUE(manager.isOpen());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    manager.clear();
    QProcess server;
    startServer(server, {}, supervised());
    ASSERT_TRUE(manager.waitForLine("READY=1", kProcessWaitMs));
    EXPECT_EQ(endWith(server, signal), 0) << signal;
    EXPECT_TRUE(endedInOrder()) << signal;
  }
}

TEST_F(StopSignalsTest, TwentyStartsOffscreenEachEndAtTheFirstStop) { stopRepeatedly(supervised()); }

// An X server with a window manager, whose close handling differs from the offscreen platform.
class XServer {
 public:
  XServer() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
      return;
    m_x.start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_x.waitForReadyRead(kProcessWaitMs)) return;
    const QByteArray number = m_x.readLine().trimmed();
    if (number.isEmpty()) return;
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_wm.setProcessEnvironment(environment);
    m_wm.start(QStringLiteral("openbox"), {});
    if (!m_wm.waitForStarted(kProcessWaitMs)) m_display.clear();
  }
  ~XServer() {
    for (QProcess* process : {&m_wm, &m_x}) {
      process->terminate();
      if (!process->waitForFinished(kProcessWaitMs)) process->kill();
      process->waitForFinished();
    }
  }
  // Empty when the machine has no Xvfb or no openbox.
  const QString& display() const { return m_display; }

 private:
  QProcess m_x;
  QProcess m_wm;
  QString m_display;
};

TEST_F(StopSignalsTest, TwentyStartsUnderAWindowManagerEachEndAtTheFirstStop) {
  XServer x;
  if (x.display().isEmpty()) GTEST_SKIP() << "Xvfb and openbox are needed";
  QProcessEnvironment environment = supervised();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("DISPLAY"), x.display());
  stopRepeatedly(environment);
}

TEST_F(StopSignalsTest, ABoxOnTheScreenClosesAndTheServerEndsInOrder) {
  XServer x;
  if (x.display().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
  folder.write(QStringLiteral("damaged.cfg"), "not a configuration");
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("DISPLAY"), x.display());
  QProcess server;
  // A person is at this screen: the start-up message is a box, which holds the start-up.
  startServer(server, {QStringLiteral("-f:") + folder.file(QStringLiteral("damaged.cfg"))}, environment);
  const auto boxShown = [&] {
    QProcess search;
    search.setProcessEnvironment(server.processEnvironment());
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("Предупреждение")});
    return search.waitForFinished(kProcessWaitMs) && search.exitCode() == 0;
  };
  ASSERT_TRUE(waitFor(boxShown));
  EXPECT_EQ(terminate(server), 0);
  EXPECT_TRUE(folder.read(QStringLiteral("kvel.ini")).contains("GRAPH_PERIOD=0"));
}

}  // namespace
}  // namespace kvel::test
