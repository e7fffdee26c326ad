// An OPC UA client that no one here wrote (node-opcua, from the npm registry) against the
// endpoint over real sockets, fed by a toolkit server with its own store.
#include "FakeItemServer.h"
#include "SecureClientFiles.h"

#include "opc/ua/endpoint/UaEndpoint.h"
#include "opc/ua/security/UaUserStore.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestNetworkNamespace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace kvel {
namespace {

const QString kReason = QStringLiteral("Работа сервера завершена пользователем.");
const std::vector<QString> kItemIds = {
    QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Давление"),
    QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Температура"),
    QStringLiteral("COM2(Цех 2).ДТ(Термометр №7).Температура"),
};
constexpr qint64 kStoreTimeMs = 1300000000123;

QByteArray expectations(const test::FakeItemServer& server, const QJsonObject& security) {
  QJsonArray items;
  const std::uint32_t statuses[] = {0, 0x808A0000u, 0};
  for (std::size_t i = 0; i < server.size(); ++i) {
    const auto entry = server.entry(i);
    items.append(QJsonObject{
        {"id", entry.id},
        {"value", double(entry.value)},
        {"status", double(statuses[i])},
        {"timeMs", double(utcMSecsFromFileTime(entry.timestamp))},
        {"silences", i == 2},
    });
  }
  const ua::UaServerLimits limits;
  QJsonObject all{{"items", items},
                  {"changedValue", 42.5},
                  {"fresh", QJsonObject{{"index", 0}, {"value", 77.25}}},
                  {"limits", QJsonObject{{"minSamplingIntervalMs", limits.minSamplingIntervalMs},
                                         {"continuationPoints", double(limits.maxContinuationPointsPerSession)},
                                         {"operationsPerRequest", double(limits.maxOperationsPerRequest)}}},
                  {"shutdownReason", kReason},
                  {"version", KVEL_VERSION}};
  if (!security.isEmpty()) all["security"] = security;
  return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

// node-opcua's client, run by `launcher` (empty: here), against an endpoint of `settings`
// reached at `host`: it browses, reads, subscribes and sees the store change. `security` is
// how it opens its session (session.js); empty: None and anonymous.
void runClientAgainst(ua::UaEndpointSettings settings, const QString& host, const QStringList& launcher = {},
                      const QJsonObject& security = {}) {
  const QString missing = test::nodeClientMissing();
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();

  test::FakeItemServer server(kItemIds);
  const FileTime storeTime = fileTimeFromUtcMSecs(kStoreTimeMs);
  server.set(0, 1.25f, 0xC0, storeTime);
  server.set(1, 9999999.0f, 0x08, storeTime);
  server.set(2, -3.5f, 0xC0, storeTime);
  server.publish();

  SystemClock clock;
  settings.port = 0;
  NullLogSink log;
  ua::UaEndpoint endpoint(server, clock, log, settings);
  ASSERT_TRUE(endpoint.start());
  const QString url = QStringLiteral("opc.tcp://%1:%2").arg(host).arg(endpoint.port());

  const test::NodeClientRun run = test::runNodeClient(
      url, expectations(server, security),
      [&](const QString& what) {
        if (what == QLatin1String("fresh")) {
          // In the store only: no batch carries it yet.
          server.set(0, 77.25f, 0xC0, storeTime);
        } else if (what == QLatin1String("change")) {
          EXPECT_EQ(server.attachedClients(), 1);
          server.set(0, 42.5f, 0xC0, fileTimeFromUtcMSecs(kStoreTimeMs + 1000));
          server.publish();
        } else if (what == QLatin1String("silence")) {
          server.set(2, -3.5f, 0x18, fileTimeFromUtcMSecs(kStoreTimeMs + 2000));
          server.publish();
        } else if (what == QLatin1String("shutdown")) {
          server.GBDisconnectClients();
          server.GBShutdown(kReason);
        }
      },
      QStringLiteral("endToEnd.js"), launcher);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.said, (QStringList{"fresh", "change", "silence", "shutdown", "ok"}));
  endpoint.stop();
  EXPECT_EQ(server.attachedClients(), 0);
}

TEST(OpcUaEndToEnd, NodeOpcuaClientBrowsesReadsAndSubscribes) { runClientAgainst({}, QStringLiteral("localhost")); }

// Whether a TCP connection from inside `network` to this side's address and `port` is accepted.
bool reachableFrom(const test::TestNetworkNamespace& network, quint16 port) {
  QStringList command = network.launcher();
  command << QStringLiteral("bash") << QStringLiteral("-c")
          << QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(network.hostAddress()).arg(port);
  QProcess probe;
  probe.start(command.takeFirst(), command);
  return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Listening on an address other machines reach, tried from another machine for real: the
// client runs in a network namespace of the test's own, across a veth pair. There None and
// anonymous are not offered, so it comes as a plant's client must: signed and encrypted,
// with a certificate the administrator trusted and a user name.
TEST(OpcUaEndToEnd, AClientOnAnotherMachineReadsAndSubscribes) {
  const test::TestNetworkNamespace network;
  if (!network.unavailable().isEmpty()) GTEST_SKIP() << "no other machine: " << network.unavailable().toStdString();
  const QHostAddress address(network.hostAddress());

  // By default the other machine finds nothing; told the address, it finds the endpoint.
  test::FakeItemServer items(kItemIds);
  SystemClock clock;
  NullLogSink log;
  for (const QList<QHostAddress>& listen : {ua::loopbackAddresses(), QList<QHostAddress>{address}}) {
    ua::UaEndpointSettings settings;
    settings.port = 0;
    settings.listen = listen;
    ua::UaEndpoint endpoint(items, clock, log, settings);
    ASSERT_TRUE(endpoint.start());
    EXPECT_EQ(reachableFrom(network, endpoint.port()), settings.beyondLoopback()) << settings.beyondLoopback();
  }

  test::TempFolder folder;
  ua::UaEndpointSettings settings;
  settings.listen = {address};
  settings.pkiFolder = folder.file(QStringLiteral("pki"));
  settings.usersFile = folder.file(QStringLiteral("opcua-users"));
  const QString password = QStringLiteral("s3cret пароль");
  QString error;
  ASSERT_TRUE(ua::UaUserStore(settings.usersFile).add(QStringLiteral("оператор"), password.toUtf8(), error))
      << error.toStdString();
  const test::ClientCertificate client = test::validClientCertificate(folder, QStringLiteral("client"));
  test::trustClientCertificate(settings.pkiFolder, client);
  const QJsonObject user{{"name", QStringLiteral("оператор")}, {"password", password}};
  runClientAgainst(settings, network.hostAddress(), network.launcher(),
                   test::secureClientOptions(client, folder.file(QStringLiteral("client-pki")), test::kBasic256Sha256,
                                             QStringLiteral("SignAndEncrypt"), user));
}

}  // namespace
}  // namespace kvel
