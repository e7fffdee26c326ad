// An OPC UA client that no one here wrote (node-opcua, from the npm registry) against the
// endpoint over real loopback sockets, fed by a toolkit server with its own store.
#include "FakeItemServer.h"

#include "opc/ua/UaEndpoint.h"

#include <QDir>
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

QJsonObject expectations(const test::FakeItemServer& server) {
  QJsonArray items;
  const std::uint32_t statuses[] = {0, 0x808A0000u, 0};
  for (std::size_t i = 0; i < server.size(); ++i) {
    const auto entry = server.entry(i);
    const QStringList parts = entry.id.split(QStringLiteral(")."));
    items.append(QJsonObject{
        {"id", entry.id},
        {"name", parts[2]},
        {"folders", QJsonArray{parts[0] + ")", parts[1] + ")"}},
        {"value", double(entry.value)},
        {"status", double(statuses[i])},
        {"timeMs", double(utcMSecsFromFileTime(entry.timestamp))},
        {"silences", i == 2},
    });
  }
  return QJsonObject{{"items", items}, {"changedValue", 42.5}, {"shutdownReason", kReason}, {"version", KVEL_VERSION}};
}

TEST(OpcUaEndToEnd, NodeOpcuaClientBrowsesReadsAndSubscribes) {
  const QString nodeDir = QStringLiteral(KVEL_OPCUA_NODE_DIR);
  ASSERT_TRUE(QDir(nodeDir + "/node_modules/node-opcua-client").exists())
      << "run: npm ci --prefix tests/opcua/node (scripts/install-deps.sh does)";

  test::FakeItemServer server(kItemIds);
  const FileTime storeTime = fileTimeFromUtcMSecs(kStoreTimeMs);
  server.set(0, 1.25f, 0xC0, storeTime);
  server.set(1, 9999999.0f, 0x08, storeTime);
  server.set(2, -3.5f, 0xC0, storeTime);
  server.publish();

  SystemClock clock;
  ua::UaEndpointSettings settings;
  settings.port = 0;
  ua::UaEndpoint endpoint(server, clock, settings);
  ASSERT_TRUE(endpoint.start());

  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(QStringLiteral("node"),
               {nodeDir + "/endToEnd.js", endpoint.endpointUrl(),
                QString::fromUtf8(QJsonDocument(expectations(server)).toJson(QJsonDocument::Compact))});
  ASSERT_TRUE(client.waitForStarted());

  QStringList asked;
  QByteArray pending;
  while (client.state() != QProcess::NotRunning || client.bytesAvailable() > 0) {
    if (!client.canReadLine() && !client.waitForReadyRead(60000) && client.state() != QProcess::NotRunning) break;
    while (client.canReadLine()) {
      const QString line = QString::fromUtf8(client.readLine()).trimmed();
      if (!line.startsWith(QLatin1String("need:"))) {
        if (!line.isEmpty()) asked << line;
        continue;
      }
      const QString what = line.mid(5);
      asked << what;
      if (what == QLatin1String("change")) {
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
      client.write(QStringLiteral("done:%1\n").arg(what).toUtf8());
    }
  }
  ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(60000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 0);
  EXPECT_EQ(asked, (QStringList{"change", "silence", "shutdown", "ok"}));
  endpoint.stop();
  EXPECT_EQ(server.attachedClients(), 0);
}

}  // namespace
}  // namespace kvel
