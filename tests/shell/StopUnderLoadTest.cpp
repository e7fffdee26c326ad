// The stop-signal stress tool, bounded: the server stopped seven times by each stop signal
// while a line is polled, write cycles run and OPC UA clients read, subscribe and read history.
#include "tests/support/NodeOpcUaClient.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kvel::test {
namespace {

constexpr int kToolLimitMs = 480000;

TEST(StopUnderLoadTest, EveryStopEndsInOrderWhileClientsAndWriteCyclesWork) {
  if (const QString missing = nodeClientMissing(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Leaks at exit are the other process tests' to find. Here, with stop after stop among the
  // engine's threads, the leak checker's own tracer now and then fails at exit ("Tracer caught
  // signal 11") and aborts, which would read as a crash of the program.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
  tool.setProcessEnvironment(environment);
  tool.start(QStringLiteral(KVEL_STOP_STRESS), {QStringLiteral("--stops"), QStringLiteral("7")});
  ASSERT_TRUE(tool.waitForFinished(kToolLimitMs));
  const QString report = QString::fromUtf8(tool.readAllStandardOutput());
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 0) << report.toStdString();
  for (const char* signal : {"SIGTERM", "SIGINT", "SIGHUP"})
    EXPECT_TRUE(report.contains(
        QStringLiteral("%1: 7 stops, 0 crashes, 0 other exit codes, 0 hangs").arg(QLatin1String(signal))))
        << report.toStdString();
  // The clients really worked between the stops.
  const QRegularExpressionMatch clients =
      QRegularExpression(QStringLiteral("clients: (\\d+) sessions, (\\d+) history")).match(report);
  ASSERT_TRUE(clients.hasMatch()) << report.toStdString();
  EXPECT_GT(clients.captured(1).toInt(), 0);
  EXPECT_GT(clients.captured(2).toInt(), 0);
}

}  // namespace
}  // namespace kvel::test
