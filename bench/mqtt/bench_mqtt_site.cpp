// bench_mqtt_site [--live S] [--outage-minutes M] [--settle S] [--db-period MS] [--work DIR] [--keep]
// The full-capacity site (10 lines x 128 devices x 32 codes, 0.1 s poll, as bench_site runs it)
// publishing to Debian's mosquitto on a loopback port, judged by an independent host on the
// broker (tests/mqtt/node/host.js, npm's mqtt and sparkplug-payload) that notes when each DDATA
// arrives. Everything runs on one machine, so one wall clock serves all:
// - acceptance to arrival: the arrival less the newest metric timestamp, which is the read time
//   the program gave the answer (a lower bound of answer-to-arrival);
// - request to arrival: the arrival less the moment the simulator took the request the answer
//   came from (an upper bound: it holds the answer's own time on the line);
// over the live window, with the program's CPU, its MQTT thread's, and the polling rate. Then
// the broker stops for the outage and starts again: the replay's historical rows a second,
// and how late live values arrive meanwhile.

#include "bench/common/BenchFigures.h"
#include "bench/common/BenchMain.h"
#include "bench/site/SiteFigures.h"
#include "bench/site/SiteFolder.h"
#include "bench/site/SiteProgram.h"

#include "app/IniFile.h"
#include "app/MqttIni.h"
#include "app/Settings.h"
#include "core/Operator.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/SimulatorProcess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace kvel;
using namespace kvel::bench;

const QString kNodeDir = QStringLiteral(KVEL_SPARKPLUG_HOST_DIR);
constexpr double kMatchSlackMs = 5.0;

// CPU seconds of a process, or of one of its threads, from its stat file.
double cpuSeconds(const QString& statPath) {
  QFile file(statPath);
  if (!file.open(QIODevice::ReadOnly)) return 0.0;
  const QByteArray stat = file.readAll();
  // The fields after the name in parentheses: utime and stime are the 12th and 13th of them.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

QString threadStat(qint64 pid, const QByteArray& name) {
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
      return tasks + QLatin1Char('/') + tid + QStringLiteral("/stat");
  }
  return {};
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// One DDATA as the host saw it.
struct Arrival {
  double arrivedMs = 0.0;  // wall clock
  QString device;
  int metrics = 0;
  int historical = 0;
  double readMs = 0.0;  // newest metric timestamp
};

// The independent host in its arrivals mode, read as it goes.
class ArrivalHost {
 public:
  explicit ArrivalHost(const QString& url) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setWorkingDirectory(kNodeDir);
    m_process.start(QStringLiteral("node"), {QStringLiteral("host.js"), url, QStringLiteral("arrivals")});
    const QDeadlineTimer deadline(30000);
    while (!m_ready && m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      while (m_process.canReadLine()) m_ready = m_ready || m_process.readLine().trimmed() == "ready";
  }
  ~ArrivalHost() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished(5000);
  }
  bool ready() const { return m_ready; }
  // Reads what comes for the time given, handing each DDATA on, or until `done` holds.
  template <typename Take>
  void pump(
      double forMs, Take take, const std::function<bool()>& done = [] { return false; }) {
    const QDeadlineTimer deadline(static_cast<qint64>(forMs));
    while (!deadline.hasExpired() && !done()) {
      m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
      while (m_process.canReadLine()) {
        const QList<QByteArray> f = m_process.readLine().trimmed().split('\t');
        if (f.size() == 5)
          take(Arrival{f[0].toDouble(), QString::fromUtf8(f[1]), f[2].toInt(), f[3].toInt(), f[4].toDouble()});
      }
    }
  }

 private:
  QProcess m_process;
  bool m_ready = false;
};

struct Options {
  double liveS = 60.0;
  double outageMinutes = 10.0;
  double settleS = 30.0;
  int dbPeriodMs = 5000;
};

void writeMqttSettings(const QString& folder, quint16 port) {
  UnattendedOperator quiet(false);
  IniFile settings(QDir(folder).filePath(kSettingsFileName), quiet);
  const std::pair<const char*, QString> keys[] = {
      {"ENABLED", QStringLiteral("1")},         {"HOST", QStringLiteral("127.0.0.1")},
      {"PORT", QString::number(port)},          {"GROUP_ID", QStringLiteral("Plant")},
      {"EDGE_NODE_ID", QStringLiteral("site")}, {"KEEPALIVE_S", QStringLiteral("5")}};
  for (const auto& [key, value] : keys) settings.writeText(ini::Mqtt, QLatin1String(key), value);
}

// Request-to-arrival of live messages: each matched to the last request of its gauge on its
// line that came before the read time. `wallLessMonotonic` turns wall-clock times into the
// simulators' monotonic ones.
std::vector<double> requestToArrival(const std::vector<Arrival>& live,
                                     const std::vector<std::vector<sim::Request>>& lines, double wallLessMonotonic) {
  static const QRegularExpression id(QStringLiteral("^Линия_(\\d+)\\.Прибор (\\d+)$"));
  std::vector<double> out;
  for (const Arrival& a : live) {
    const QRegularExpressionMatch m = id.match(a.device);
    const int line = m.captured(1).toInt() - 1;
    const int address = m.captured(2).toInt();
    if (!m.hasMatch() || line < 0 || line >= static_cast<int>(lines.size())) continue;
    // The read time is in whole milliseconds, the clocks' offset too: a request a moment after
    // it is still the one answered (the gauge's previous one came a whole poll round earlier).
    const double readMono = a.readMs - wallLessMonotonic + kMatchSlackMs;
    const std::vector<sim::Request>& requests = lines[static_cast<std::size_t>(line)];
    auto after = std::upper_bound(requests.begin(), requests.end(), readMono,
                                  [](double t, const sim::Request& r) { return t < r.monotonicMs; });
    while (after != requests.begin() && (after - 1)->address != address) --after;
    if (after != requests.begin()) out.push_back(a.arrivedMs - ((after - 1)->monotonicMs + wallLessMonotonic));
  }
  return out;
}

void reportLatency(const char* what, const std::vector<double>& ms) {
  std::printf("%-28s %7zu messages, median %6.1f ms, p99 %6.1f ms, max %7.1f ms\n", what, ms.size(),
              percentile(ms, 0.5), percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

void reportPolling(const char* what, const std::vector<std::vector<sim::Request>>& lines, double fromMs, double toMs) {
  double lowest = 1e9, sum = 0.0;
  for (const auto& requests : lines) {
    const double rate = lineFigures(requests, fromMs, toMs, kSitePollSeconds).rateRatio;
    lowest = std::min(lowest, rate);
    sum += rate;
  }
  std::printf("polling %-20s %.1f%% of the configured rate (lowest line %.1f%%)\n", what,
              sum / static_cast<double>(lines.size()) * 100.0, lowest * 100.0);
}

int run(const Options& options, const QString& work, bool keep) {
  QTemporaryDir site(QDir(work).filePath(QStringLiteral("kvel-mqtt-XXXXXX")));
  site.setAutoRemove(!keep);
  if (!site.isValid() || !test::copyProgramInto(site.path(), QStringLiteral(KVEL_PROGRAM))) {
    std::fprintf(stderr, "cannot prepare %s\n", qPrintable(site.path()));
    return 1;
  }
  test::MosquittoBroker broker;
  if (!broker.start()) {
    std::fprintf(stderr, "mosquitto did not start: %s\n", qPrintable(broker.output()));
    return 1;
  }
  ArrivalHost host(broker.url());
  if (!host.ready()) {
    std::fprintf(stderr, "the host did not subscribe (npm ci --prefix %s)\n", qPrintable(kNodeDir));
    return 1;
  }
  std::vector<std::unique_ptr<test::SimulatorProcess>> simulators;
  const LineLinks links(site.path(), kSiteLines);
  for (int line = 0; line < kSiteLines; ++line) {
    simulators.push_back(std::make_unique<test::SimulatorProcess>(
        QStringList{QStringLiteral("--link"), links.paths[line], QStringLiteral("--record"),
                    site.filePath(QStringLiteral("line%1.requests").arg(line + 1))} +
        siteLineDevices()));
    if (simulators.back()->path().isEmpty()) return 1;
  }
  if (const QString error = writeSiteFolder(site.path(), links.paths, options.dbPeriodMs); !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  writeMqttSettings(site.path(), broker.port());
  const double wallLessMonotonic = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) - sim::monotonicMsecs();

  std::printf("site %s, DB_PERIOD=%d, load at start %s\n", qPrintable(site.path()), options.dbPeriodMs,
              qPrintable(loadAverage()));
  std::fflush(stdout);
  QProcess server;
  startServer(server, site.path());
  if (!server.waitForStarted()) return 1;
  const qint64 pid = server.processId();
  const QString processStat = QStringLiteral("/proc/%1/stat").arg(pid);

  std::vector<Arrival> live, duringReplay;
  int firstData = 0;
  host.pump(
      120000.0, [&](const Arrival&) { ++firstData; }, [&] { return firstData > 0; });
  if (firstData == 0) {
    std::fprintf(stderr, "no DDATA in two minutes; console in %s\n",
                 qPrintable(site.filePath(QStringLiteral("console.txt"))));
    site.setAutoRemove(false);
    return 1;
  }
  host.pump(options.settleS * 1000.0, [](const Arrival&) {});

  const QString mqttStat = threadStat(pid, "kvel-mqtt");
  const double liveFrom = sim::monotonicMsecs();
  const double cpuFrom = cpuSeconds(processStat), mqttFrom = cpuSeconds(mqttStat);
  host.pump(options.liveS * 1000.0, [&](const Arrival& a) {
    if (a.historical == 0) live.push_back(a);
  });
  const double liveTo = sim::monotonicMsecs();
  const double cpuTo = cpuSeconds(processStat), mqttTo = cpuSeconds(mqttStat);
  const QString loadAfterLive = loadAverage();

  broker.stop();
  const double outageFrom = sim::monotonicMsecs();
  host.pump(options.outageMinutes * 60000.0, [](const Arrival&) {});
  const double outageTo = sim::monotonicMsecs();
  if (!broker.start()) return 1;
  // The replay: historical rows until none has come for ten seconds.
  double firstHistorical = 0, lastHistorical = 0;
  std::int64_t historicalRows = 0, historicalMessages = 0;
  const QDeadlineTimer replayLimit(10 * 60000);
  while (!replayLimit.hasExpired() && (lastHistorical == 0 || sim::monotonicMsecs() - lastHistorical < 10000.0)) {
    host.pump(1000.0, [&](const Arrival& a) {
      if (a.historical == 0) {
        if (firstHistorical > 0) duringReplay.push_back(a);  // the first historical one arrived before
        return;
      }
      lastHistorical = a.arrivedMs - wallLessMonotonic;
      if (firstHistorical == 0) firstHistorical = lastHistorical;
      historicalRows += a.historical;
      ++historicalMessages;
    });
  }
  // Live values that came after the last historical one are not measured against the replay.
  const double replayEndWall = lastHistorical + wallLessMonotonic;
  std::erase_if(duringReplay, [&](const Arrival& a) { return a.arrivedMs > replayEndWall; });
  const QString loadAfterReplay = loadAverage();

  ::kill(static_cast<pid_t>(pid), SIGTERM);
  server.waitForFinished(300000);
  for (auto& simulator : simulators) simulator->stop();

  std::vector<std::vector<sim::Request>> lines;
  for (int line = 0; line < kSiteLines; ++line)
    lines.push_back(sim::readRequests(site.filePath(QStringLiteral("line%1.requests").arg(line + 1))));

  std::printf("live window %.0f s, load after it %s\n", (liveTo - liveFrom) / 1000.0, qPrintable(loadAfterLive));
  std::vector<double> acceptance;
  for (const Arrival& a : live) acceptance.push_back(a.arrivedMs - a.readMs);
  reportLatency("acceptance to arrival", acceptance);
  reportLatency("request to arrival", requestToArrival(live, lines, wallLessMonotonic));
  const double liveSeconds = (liveTo - liveFrom) / 1000.0;
  std::printf("program CPU %.1f%% of a core, its MQTT thread %.1f%%%s\n", (cpuTo - cpuFrom) / liveSeconds * 100.0,
              (mqttTo - mqttFrom) / liveSeconds * 100.0, mqttStat.isEmpty() ? " (thread not found)" : "");
  reportPolling("live window", lines, liveFrom, liveTo);
  reportPolling("broker away", lines, outageFrom, outageTo);
  std::printf("outage %.1f min; replay %lld messages, %lld rows in %.1f s: %.0f rows/s, load after it %s\n",
              (outageTo - outageFrom) / 60000.0, static_cast<long long>(historicalMessages),
              static_cast<long long>(historicalRows), (lastHistorical - firstHistorical) / 1000.0,
              lastHistorical > firstHistorical
                  ? static_cast<double>(historicalRows) / ((lastHistorical - firstHistorical) / 1000.0)
                  : 0.0,
              qPrintable(loadAfterReplay));
  std::vector<double> lateness;
  for (const Arrival& a : duringReplay) lateness.push_back(a.arrivedMs - a.readMs);
  reportLatency("live during the replay", lateness);
  reportPolling("during the replay", lines, firstHistorical, lastHistorical);
  std::printf("log: %d spool drop lines, %d replay-done lines\n",
              logLinesHolding(site.filePath(QStringLiteral("log")), QStringLiteral("очередь полна")),
              logLinesHolding(site.filePath(QStringLiteral("log")), QStringLiteral("очередь передана")));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return benchMain(
      argc, argv,
      {QStringLiteral("The full-capacity site publishing Sparkplug B, seen from a host on the broker."),
       {{QStringLiteral("live"), QStringLiteral("Seconds of live publication measured."), QStringLiteral("S"),
         QStringLiteral("60")},
        {QStringLiteral("outage-minutes"), QStringLiteral("How long the broker is away."), QStringLiteral("M"),
         QStringLiteral("10")},
        settleOption(QStringLiteral("Seconds after the first data left out as start-up.")),
        dbPeriodOption(5000),
        workOption(),
        keepOption()}},
      [](const BenchOptions& given) {
        Options options;
        options.liveS = given.number(QStringLiteral("live"));
        options.outageMinutes = given.number(QStringLiteral("outage-minutes"));
        options.settleS = given.number(QStringLiteral("settle"));
        options.dbPeriodMs = given.integer(QStringLiteral("db-period"));
        if (options.liveS <= 0 || options.outageMinutes < 0 || options.settleS < 0 || options.dbPeriodMs <= 0)
          return given.refuse();
        return run(options, given.text(QStringLiteral("work")), given.isSet(QStringLiteral("keep")));
      });
}
