#include "app/SingleInstanceLock.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace kvel::test {
namespace {

constexpr int kWaitMs = 30000;

// The program copied into a temporary folder of its own, so that its kvel.ini, log and lock
// file are the test's; started and ended by its own process id.
class ProcessTest : public ::testing::Test {
 protected:
  TempFolder folder;
  TempFolder runtime;
  TempFolder dataHome;

  QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");

  // The probe of instanceRunning() looks where the program puts its lock.
  void SetUp() override {
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVEL_PROGRAM), program()));
  }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
  QString program() const { return folder.file(QStringLiteral("kvel")); }

  void prepare(QProcess& process, const QStringList& arguments) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.setProgram(program());
    process.setArguments(arguments);
  }

  // Runs to the end; the exit code, or -1 for a crash or a time-out.
  int run(const QStringList& arguments, QByteArray* output = nullptr) const {
    QProcess process;
    prepare(process, arguments);
    process.start();
    if (!process.waitForFinished(kWaitMs)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    if (output) *output = process.readAllStandardOutput() + process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  // The running copy holds the single-instance lock.
  bool instanceRunning() const {
    SingleInstanceLock probe(QString::fromLatin1(kInstanceLockName));
    return probe.acquire() == SingleInstanceLock::Result::HeldElsewhere;
  }

  void startServer(QProcess& process, const QStringList& arguments = {}) {
    prepare(process, arguments);
    process.start();
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    ASSERT_TRUE(waitFor([&] { return instanceRunning() || process.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(instanceRunning()) << process.readAllStandardError().toStdString();
  }

  static bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < kWaitMs / 20; ++i) {
      if (condition()) return true;
      QThread::msleep(20);
    }
    return condition();
  }

  // SIGTERM and the exit code, or -1 for a crash or a time-out.
  static int terminate(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(kWaitMs)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
};

TEST_F(ProcessTest, ASecondCopyEndsSilentlyWithCodeZeroAndSigtermEndsInOrder) {
  QProcess server;
  startServer(server);

  QByteArray output;
  EXPECT_EQ(run({}, &output), 0);
  EXPECT_TRUE(output.isEmpty()) << output.toStdString();
  EXPECT_EQ(server.state(), QProcess::Running);

  EXPECT_EQ(terminate(server), 0);
  // The destruction steps ran: the chart period went into the settings file.
  EXPECT_TRUE(folder.read(QStringLiteral("kvel.ini")).contains("GRAPH_PERIOD=0"));
  EXPECT_FALSE(instanceRunning());
}

TEST_F(ProcessTest, SigintEndsWithCodeZeroToo) {
  QProcess server;
  startServer(server);
  ::kill(static_cast<pid_t>(server.processId()), SIGINT);
  ASSERT_TRUE(server.waitForFinished(kWaitMs));
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
}

TEST_F(ProcessTest, AWordAfterTheSwitchIsNoSwitchAndStartsTheServer) {
  QProcess server;
  startServer(server, {QStringLiteral("-regserver"), QStringLiteral("x")});
  EXPECT_EQ(terminate(server), 0);
}

TEST_F(ProcessTest, RegistrationSwitchesEndAtOnceWithCodeZero) {
  const auto recordFiles = [&] {
    QStringList files;
    for (QDirIterator it(dataHome.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) files << it.next();
    return files;
  };
  for (const QString& word : {QStringLiteral("-regserver"), QStringLiteral("/r"), QStringLiteral("-R")}) {
    EXPECT_EQ(run({word}), 0) << word.toStdString();
    EXPECT_EQ(recordFiles().size(), 1) << word.toStdString();
    EXPECT_EQ(run({QStringLiteral("/UnRegServer")}), 0);
    EXPECT_TRUE(recordFiles().isEmpty());
  }
  EXPECT_EQ(run({QStringLiteral("-u")}), 0);
  // No window and no single-instance lock: nothing of a running server was made.
  EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("kvel.ini"))));
  EXPECT_TRUE(QDir(runtime.path()).isEmpty());
}

TEST_F(ProcessTest, RegistrationNamesTheEndpointOfTheSettingsBesideTheProgram) {
  folder.write(QStringLiteral("kvel.ini"), "[OPCUA]\nPORT=4999\n");
  EXPECT_EQ(run({QStringLiteral("-regserver")}), 0);
  QDirIterator records(dataHome.path(), QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(records.hasNext());
  QFile record(records.next());
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_TRUE(record.readAll().contains("opc.tcp://localhost:4999"));
}

TEST_F(ProcessTest, RegistrationRunsBesideARunningServer) {
  QProcess server;
  startServer(server);
  EXPECT_EQ(run({QStringLiteral("-regserver")}), 0);
  EXPECT_EQ(server.state(), QProcess::Running);
  EXPECT_EQ(terminate(server), 0);
}

TEST_F(ProcessTest, AnUnusableLockFolderIsAFailure) {
  QProcess process;
  prepare(process, {});
  QProcessEnvironment environment = process.processEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.file(QStringLiteral("missing")));
  process.setProcessEnvironment(environment);
  process.start();
  ASSERT_TRUE(process.waitForFinished(kWaitMs));
  EXPECT_NE(process.exitCode(), 0);
  EXPECT_FALSE(process.readAllStandardError().isEmpty());
}

}  // namespace
}  // namespace kvel::test
