// bench_opcua_latency [--seconds S] [--devices N] [--sampling MS]
// From a gauge's answer to an OPC UA client's notification, as the plant sees it: the program
// as the service runs it on one simulated line of N gauges polled every 0.1 s, each answering a
// value that grows by one at every answer; node-opcua subscribes to every gauge's first item at
// the sampling interval. The simulator records when each request came, the client when each
// notification arrived, both on the machine's monotonic clock; a notification's value names
// the answer, and so the request, it came from. Reports the median, 99th percentile and
// largest delay, and how many answers reached the client.

#include "app/IniFile.h"
#include "bench/common/BenchFigures.h"
#include "bench/common/BenchMain.h"
#include "bench/site/SiteFolder.h"
#include "bench/site/SiteProgram.h"
#include "core/Operator.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/SimulatorProcess.h"
#include "tools/simulator/RequestTimes.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace kvel;
using namespace kvel::bench;

constexpr double kBaseStep = 1000.0;  // gauge A answers A*1000 + (its answers so far) for code 0
constexpr int kStartMs = 4000;        // the address space is built and the client connected

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

int run(const BenchOptions& options) {
  const int gauges = std::clamp(options.integer(QStringLiteral("devices")), 1, kSiteDevices);
  const QString seconds = options.text(QStringLiteral("seconds"));
  const QString sampling = options.text(QStringLiteral("sampling"));

  QTemporaryDir site(QDir::temp().filePath(QStringLiteral("kvel-latency-XXXXXX")));
  if (!site.isValid() || !test::copyProgramInto(site.path(), QStringLiteral(KVEL_PROGRAM))) return 1;
  const LineLinks links(site.path(), 1);
  const QString record = site.filePath(QStringLiteral("requests.txt"));
  QStringList arguments{QStringLiteral("--link"), links.paths[0], QStringLiteral("--record"), record};
  for (int address = 1; address <= gauges; ++address)
    arguments << QStringLiteral("--device") << QStringLiteral("%1 ramp %2 1").arg(address).arg(address * kBaseStep);
  test::SimulatorProcess simulator(arguments);
  if (simulator.path().isEmpty()) return 1;
  if (const QString error = writeSiteFolder(site.path(), links.paths, 5000, {gauges, kSitePollSeconds});
      !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  UnattendedOperator silent(false);
  IniFile settings(site.filePath(QStringLiteral("kvel.ini")), silent);
  const quint16 port = freePort();
  settings.writeInteger(QStringLiteral("OPCUA"), QStringLiteral("PORT"), port);

  QProcess server;
  startServer(server, site.path());
  if (!server.waitForStarted()) return 1;
  QThread::msleep(kStartMs);
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(QStringLiteral("node"), {QStringLiteral(KVEL_OPCUA_BENCH_NODE_DIR "/latency.js"),
                                        QStringLiteral("opc.tcp://localhost:%1").arg(port), seconds, sampling});
  const bool listened = client.waitForFinished((seconds.toInt() + 60) * 1000) && client.exitCode() == 0;
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(60000);
  simulator.stop();
  if (!listened) {
    std::fprintf(stderr, "the client did not run to its end\n");
    return 1;
  }

  std::map<int, std::vector<double>> requestsOf;
  for (const sim::Request& request : sim::readRequests(record))
    requestsOf[request.address].push_back(request.monotonicMs);
  std::vector<double> delays;
  std::size_t notifications = 0;
  std::size_t unmatched = 0;
  std::map<int, bool> seen;
  for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 3) continue;
    ++notifications;
    const int address = fields[1].toInt() + 1;
    // The first is the value the item had when the client subscribed, however old.
    if (!std::exchange(seen[address], true)) continue;
    const auto answer = static_cast<std::size_t>(std::llround(fields[2].toDouble() - address * kBaseStep));
    const std::vector<double>& requests = requestsOf[address];
    if (answer >= requests.size()) {
      ++unmatched;
      continue;
    }
    delays.push_back(fields[0].toDouble() - requests[answer]);
  }
  std::size_t answers = 0;
  for (const auto& [address, requests] : requestsOf) answers += requests.size();
  std::printf("%d gauges at 0.1 s, sampling %s ms, %s s: %zu notifications for %zu requests (%zu not matched)\n",
              gauges, qPrintable(sampling), qPrintable(seconds), notifications, answers, unmatched);
  std::printf("request to notification: median %.1f ms, p99 %.1f ms, largest %.1f ms\n", percentile(delays, 0.5),
              percentile(delays, 0.99), percentile(delays, 1.0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return benchMain(
      argc, argv,
      {QStringLiteral("From the simulator's answer to the OPC UA client's notification."),
       {{QStringLiteral("seconds"), QStringLiteral("How long the client listens."), QStringLiteral("S"),
         QStringLiteral("60")},
        {QStringLiteral("devices"), QStringLiteral("Gauges on the line."), QStringLiteral("N"), QStringLiteral("8")},
        {QStringLiteral("sampling"), QStringLiteral("Sampling and publishing interval."), QStringLiteral("MS"),
         QStringLiteral("100")}}},
      run);
}
