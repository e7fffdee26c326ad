// The same node-opcua client against our endpoint and against node-opcua's own server, each
// serving 300 Float variables of which one changes every 100 ms: reads per second of all 300
// in one Read, and the median and 95th-percentile time from a change to the notification;
// with SecurityPolicy None, then with Basic256Sha256 SignAndEncrypt.
#include "tests/opcua/FakeItemServer.h"

#include "bench/common/BenchMain.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "opc/ua/security/UaCertificate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kvel {
namespace {

constexpr int kItems = 300;
constexpr int kChangeMs = 100;
constexpr int kMeasureSeconds = 5;
const QString kNodeDir = QStringLiteral(KVEL_OPCUA_BENCH_NODE_DIR);

std::vector<QString> itemIds() {
  std::vector<QString> ids;
  for (int n = 1; n <= kItems; ++n) ids.push_back(QStringLiteral("COM1(Котельная).ДМ-5(Манометр №%1).Давление").arg(n));
  return ids;
}

QString idsJson() {
  QJsonArray ids;
  for (const QString& id : itemIds()) ids.append(id);
  return QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

// Where the client and both servers keep certificates for one secure run; the client's own
// certificate is made here so that our endpoint can be told to trust it.
struct SecureRun {
  QTemporaryDir dir;
  QByteArray clientCertificate;
  QString clientJson;

  SecureRun() {
    const ua::PKey key = ua::generateRsaKey(2048);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const auto certificate = ua::UaCertificate::create(key.get(), {QStringLiteral("bench"),
                                                                   QStringLiteral("urn:kvel:bench"),
                                                                   {QStringLiteral("localhost")},
                                                                   now - 60,
                                                                   now + 86400});
    clientCertificate = certificate ? certificate->der() : QByteArray();
    write(QStringLiteral("client.der"), clientCertificate);
    write(QStringLiteral("client.pem"), ua::privateKeyPem(key.get()));
    const QJsonObject json{{"policy", "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"},
                           {"mode", "SignAndEncrypt"},
                           {"certificateFile", dir.filePath("client.der")},
                           {"privateKeyFile", dir.filePath("client.pem")},
                           {"pkiFolder", dir.filePath("client-pki")}};
    clientJson = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
  }
  void write(const QString& name, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  }
};

// Runs the client against `url` and puts its figures into the benchmark's counters.
void measure(benchmark::State& state, const QString& url, const SecureRun* secure) {
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{kNodeDir + "/measure.js", url, idsJson(), QString::number(kMeasureSeconds)};
  if (secure) arguments << secure->clientJson;
  client.start(QStringLiteral("node"), arguments);
  if (!client.waitForFinished(120000) || client.exitCode() != 0) {
    state.SkipWithError("the node-opcua client failed (npm ci --prefix bench/opcua/node?)");
    return;
  }
  // The client's library may print notices of its own before the figures.
  const QList<QByteArray> lines = client.readAllStandardOutput().trimmed().split('\n');
  const QJsonObject figures = QJsonDocument::fromJson(lines.last()).object();
  state.counters["reads_of_all_300_per_s"] = figures.value("readsPerSecond").toDouble();
  state.counters["notifications"] = figures.value("notifications").toDouble();
  state.counters["latency_median_ms"] = figures.value("latencyMedianMs").toDouble();
  state.counters["latency_p95_ms"] = figures.value("latencyP95Ms").toDouble();
}

void KvelEndpoint(benchmark::State& state, bool secure) {
  const std::unique_ptr<SecureRun> run(secure ? new SecureRun : nullptr);
  test::FakeItemServer items(itemIds());
  SystemClock clock;
  for (int n = 0; n < kItems; ++n) items.set(n, float(n), 0xC0, fileTimeNow(clock));
  items.publish();
  ua::UaEndpointSettings settings;
  settings.port = 0;
  if (run) {
    settings.pkiFolder = run->dir.filePath("kvel-pki");
    run->write(QStringLiteral("kvel-pki/trusted/certs/client.der"), run->clientCertificate);
  }
  NullLogSink log;
  ua::UaEndpoint endpoint(items, clock, log, settings);
  if (!endpoint.start()) {
    state.SkipWithError("no port");
    return;
  }
  // The OPC timer's part: a changed value every kChangeMs, the whole store published each time.
  std::atomic<bool> running{true};
  std::thread changer([&] {
    for (int next = 0; running; ++next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kChangeMs));
      items.set(next % kItems, float(1000 + next), 0xC0, fileTimeNow(clock));  // never a value it had
      items.publish();
    }
  });
  for (auto _ : state) measure(state, endpoint.endpointUrl(), run.get());
  running = false;
  changer.join();
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

void NodeOpcuaServer(benchmark::State& state, bool secure) {
  const std::unique_ptr<SecureRun> run(secure ? new SecureRun : nullptr);
  const quint16 port = freePort();
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{kNodeDir + "/server.js", QString::number(port), idsJson(), QString::number(kChangeMs)};
  if (run) arguments << run->dir.filePath("node-pki");
  server.start(QStringLiteral("node"), arguments);
  while (server.waitForReadyRead(60000) && !server.readAllStandardOutput().contains("listening")) {
  }
  if (server.state() != QProcess::Running) {
    state.SkipWithError("the node-opcua server did not start");
    return;
  }
  for (auto _ : state) measure(state, QStringLiteral("opc.tcp://localhost:%1").arg(port), run.get());
  server.terminate();
  server.waitForFinished(10000);
}

BENCHMARK_CAPTURE(KvelEndpoint, None, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(NodeOpcuaServer, None, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(KvelEndpoint, Basic256Sha256_SignAndEncrypt, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(NodeOpcuaServer, Basic256Sha256_SignAndEncrypt, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kvel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return kvel::bench::runRegisteredBenchmarks(argc, argv);
}
