/*
 * Starts the real program in the fixture's folders and checks how it ends. The cases are a second
 * copy beside a running server, the registration switches and the record files they leave under
 * the data folder, and a runtime folder that cannot hold the lock.
 */
#include "tests/shell/ProcessFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace kvel::test {
namespace {

using ProcessTest = ProcessFixture;

TEST_F(ProcessTest, ASecondCopyEndsSilentlyWithCodeZeroAndSigtermEndsInOrder) {
  QProcess server;
  startServer(server);

  QByteArray output;
  // The second copy finds the lock held, exits with 0 and prints nothing, and the first copy keeps
  // running.
  EXPECT_EQ(run({}, &output), 0);
  EXPECT_TRUE(output.isEmpty()) << output.toStdString();
  EXPECT_EQ(server.state(), QProcess::Running);

  // SIGTERM is expected to end the server with code 0 and to free the single-instance lock.
  EXPECT_EQ(terminate(server), 0);
  // The destruction steps ran: the chart period went into the settings file.
  EXPECT_TRUE(folder.read(QStringLiteral("kvel.ini")).contains("GRAPH_PERIOD=0"));
  EXPECT_FALSE(instanceRunning());
}

TEST_F(ProcessTest, AWordAfterTheSwitchIsNoSwitchAndStartsTheServer) {
  QProcess server;
  // Because of the extra word "x", the switch does not count, so the program starts as a server;
  // startServer asserts that it holds the lock.
  startServer(server, {QStringLiteral("-regserver"), QStringLiteral("x")});
  EXPECT_EQ(terminate(server), 0);
}

TEST_F(ProcessTest, RegistrationSwitchesEndAtOnceWithCodeZero) {
  const auto recordFiles = [&] {
    QStringList files;
    for (QDirIterator it(dataHome.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) files << it.next();
    return files;
  };
  // Each spelling of the register switch must leave exactly one record file, and /UnRegServer
  // removes it before the next spelling is tried.
  for (const QString& word : {QStringLiteral("-regserver"), QStringLiteral("/r"), QStringLiteral("-R")}) {
    EXPECT_EQ(run({word}), 0) << word.toStdString();
    EXPECT_EQ(recordFiles().size(), 1) << word.toStdString();
    EXPECT_EQ(run({QStringLiteral("/UnRegServer")}), 0);
    EXPECT_TRUE(recordFiles().isEmpty());
  }
  // At this point no record is left, and -u must still exit with 0.
  EXPECT_EQ(run({QStringLiteral("-u")}), 0);
  // No window and no single-instance lock: nothing of a running server was made.
  EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("kvel.ini"))));
  EXPECT_TRUE(QDir(runtime.path()).isEmpty());
}

TEST_F(ProcessTest, RegistrationNamesTheEndpointOfTheSettingsBesideTheProgram) {
  folder.write(QStringLiteral("kvel.ini"), "[OPCUA]\nPORT=4999\n");
  // The record must carry the port taken from the kvel.ini beside the program, here 4999.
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
  // The runtime folder points at a path under the program folder that does not exist, so no lock
  // can be made there; the run must then fail with a message on stderr.
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.file(QStringLiteral("missing")));
  process.setProcessEnvironment(environment);
  process.start();
  ASSERT_TRUE(process.waitForFinished(kProcessWaitMs));
  EXPECT_NE(process.exitCode(), 0);
  EXPECT_FALSE(process.readAllStandardError().isEmpty());
}

}  // namespace
}  // namespace kvel::test
