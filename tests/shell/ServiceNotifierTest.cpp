#include "app/ServiceNotifier.h"
#include "tests/shell/NotifySocket.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace kvel::test {
namespace {

// The notifier against a socket standing in for the service manager, with a watchdog of
// 200 ms asked for through the environment as systemd asks for it.
class ServiceNotifierTest : public ::testing::Test {
 protected:
  TempFolder folder;
  NotifySocket manager{folder.file(QStringLiteral("notify"))};
  QString status = QStringLiteral("Опрос: линий 1 из 1");

  void SetUp() override {
    ASSERT_TRUE(manager.isOpen());
    qputenv("NOTIFY_SOCKET", QFile::encodeName(manager.path()));
    qputenv("WATCHDOG_USEC", "200000");
    qunsetenv("WATCHDOG_PID");
  }
  void TearDown() override {
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
  }

  static void runLoopFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }

  // Runs the event loop until a message holding the line has come.
  bool loopUntil(const QByteArray& line) {
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      manager.take();
      for (const QByteArray& message : manager.received())
        if (message.split('\n').contains(line)) return true;
      QThread::msleep(5);
    }
    return false;
  }
};

TEST_F(ServiceNotifierTest, ReadyWithStatusThenWatchdogFromTheLoopThenStopping) {
  ServiceNotifier notifier([this] { return status; });
  EXPECT_EQ(notifier.watchdogIntervalMs(), 200);
  EXPECT_TRUE(manager.take().isEmpty());  // nothing before start-up is done

  notifier.ready();
  ASSERT_TRUE(loopUntil("READY=1"));
  EXPECT_TRUE(manager.received().first().split('\n').contains(("STATUS=" + status).toUtf8()));
  EXPECT_TRUE(loopUntil("WATCHDOG=1"));

  // A frozen loop tells the manager nothing: that is how the manager sees the freeze.
  manager.clear();
  QThread::msleep(300);
  EXPECT_TRUE(manager.take().isEmpty());

  status = QStringLiteral("Опрос остановлен");
  EXPECT_TRUE(loopUntil(("STATUS=" + status).toUtf8()));

  notifier.stopping();
  ASSERT_TRUE(loopUntil("STOPPING=1"));
  // No watchdog after the stop: the shutdown steps may take their time.
  manager.clear();
  runLoopFor(500);
  EXPECT_TRUE(manager.take().isEmpty());
}

TEST_F(ServiceNotifierTest, WithoutAManagerNothingIsSentAndNoWatchdogRuns) {
  qunsetenv("NOTIFY_SOCKET");
  qunsetenv("WATCHDOG_USEC");
  ServiceNotifier notifier([this] { return status; });
  EXPECT_EQ(notifier.watchdogIntervalMs(), 0);
  notifier.ready();
  notifier.stopping();
  runLoopFor(300);
  EXPECT_TRUE(manager.take().isEmpty());
}

}  // namespace
}  // namespace kvel::test
