#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "core/Operator.h"
#include "core/Win1251.h"
#include "tests/shell/NotifySocket.h"
#include "tests/shell/ProcessFixture.h"
#include "tests/support/SimulatorProcess.h"

#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvel::test {
namespace {

// An OPC UA Hello on the port is answered with Acknowledge.
bool uaEndpointAnswers(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const QByteArray url = "opc.tcp://localhost:" + QByteArray::number(port);
    QByteArray hello("HELF");
    const auto put = [&hello](quint32 v) {
      for (int i = 0; i < 4; ++i) hello.append(char((v >> (8 * i)) & 0xFF));
    };
    put(static_cast<quint32>(32 + url.size()));
    for (const quint32 v : {0u, 65536u, 65536u, 0u, 0u}) put(v);
    put(static_cast<quint32>(url.size()));
    hello += url;
    char reply[8] = {};
    answered = ::send(fd, hello.constData(), static_cast<size_t>(hello.size()), MSG_NOSIGNAL) == hello.size() &&
               ::recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply && std::memcmp(reply, "ACKF", 4) == 0;
  }
  ::close(fd);
  return answered;
}

// The server where nobody answers a box (the offscreen platform): what would be a box goes to
// standard error and the diagnostic log, and the server serves as if it had been answered.
class UnattendedStartTest : public ProcessFixture {
 protected:
  UnattendedOperator silent{false};
  IniFile settings{folder.file(QStringLiteral("kvel.ini")), silent};
  quint16 uaPort = freePort();
  NotifySocket manager{runtime.file(QStringLiteral("notify"))};

  void SetUp() override {
    ProcessFixture::SetUp();
    ASSERT_NE(uaPort, 0);
    settings.writeInteger(QStringLiteral("OPCUA"), QStringLiteral("PORT"), uaPort);
    settings.writeInteger(QStringLiteral("GENERAL"), QStringLiteral("LOG"), 1);
  }

  QProcessEnvironment supervised() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
    return environment;
  }

  // kvel.ini takes no write: it is bound read-only over itself in a mount namespace of the
  // server's own. False where the machine does not allow that (not root, no unshare).
  bool withReadOnlySettings(QProcess& process) const {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) return false;
    const QString ini = folder.file(QStringLiteral("kvel.ini"));
    process.setArguments(
        QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" "
                                   "&& shift && exec \"$@\""),
                    QStringLiteral("sh"), ini, process.program()} +
        process.arguments());
    process.setProgram(QStringLiteral("unshare"));
    return true;
  }

  QString logText() const {
    QString text;
    const QDir log(folder.file(QStringLiteral("log")));
    for (const QString& name : log.entryList(QDir::Files))
      text += fromWin1251(folder.read(QStringLiteral("log/") + name));
    return text;
  }
};

TEST_F(UnattendedStartTest, ADamagedConfigurationIsReportedAndTheServerServes) {
  folder.write(QStringLiteral("damaged.cfg"), "not a configuration");
  QProcess server;
  startServer(server, {QStringLiteral("-f:") + folder.file(QStringLiteral("damaged.cfg"))});
  EXPECT_TRUE(waitFor([&] { return uaEndpointAnswers(uaPort); }));
  EXPECT_EQ(terminate(server), 0);
  const QString message = QStringLiteral("Файл не является файлом конфигурации KVEL Quorralink или поврежден.");
  EXPECT_TRUE(QString::fromUtf8(server.readAllStandardError()).contains(message));
  EXPECT_TRUE(logText().contains(message));
}

TEST_F(UnattendedStartTest, SettingsThatTakeNoWriteAreReportedAndTheServerPollsAndServes) {
  SimulatorProcess simulator({QStringLiteral("--device"), QStringLiteral("1 const 20")});
  ASSERT_FALSE(simulator.path().isEmpty());
  const QString configuration = prepareDemo(settings, folder.path(), simulator.path());
  ASSERT_FALSE(configuration.isEmpty());

  QProcess server;
  prepare(server, {QStringLiteral("-f:") + configuration}, supervised());
  if (!withReadOnlySettings(server)) GTEST_SKIP() << "a mount namespace needs root and unshare";
  server.start();
  ASSERT_TRUE(manager.waitForLine("READY=1", kProcessWaitMs)) << server.readAllStandardError().toStdString();
  EXPECT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("Пакет ")); }));
  EXPECT_TRUE(uaEndpointAnswers(uaPort));
  // The stop writes GRAPH_PERIOD, which fails too; a second stop meanwhile changes nothing.
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  EXPECT_EQ(finish(server), 0);
  const QString errors = QString::fromUtf8(server.readAllStandardError());
  // MAIN_CFG after the load, GRAPH_PERIOD at the end.
  EXPECT_GE(errors.count(QStringLiteral("Unable to write to")), 2) << errors.toStdString();
  EXPECT_TRUE(manager.waitForLine("STOPPING=1", kProcessWaitMs));
}

// The second copy does not take the folder: it is a window on the running server, and it ends
// when that server stops.
TEST_F(UnattendedStartTest, ASecondCopyOnTheSameProgramFolderIsAWindowOnTheServerUntilItStops) {
  QProcess server;
  startServer(server);
  TempFolder otherSession;
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherSession.path());
  QProcess window;
  prepare(window, {}, environment);
  window.start();
  ASSERT_TRUE(window.waitForStarted(kProcessWaitMs));
  EXPECT_FALSE(window.waitForFinished(3000)) << window.readAllStandardError().toStdString();
  EXPECT_EQ(server.state(), QProcess::Running);
  EXPECT_EQ(terminate(server), 0);
  EXPECT_EQ(finish(window), 0);
  EXPECT_TRUE(QString::fromUtf8(window.readAllStandardError()).contains(QStringLiteral("Сервер остановлен")));
  // The folder is free again.
  QProcess next;
  startServer(next);
  EXPECT_EQ(terminate(next), 0);
}

}  // namespace
}  // namespace kvel::test
