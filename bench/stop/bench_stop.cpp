// bench_stop [--stops N] [--signals TERM,INT,HUP] [--clients K] [--db-period MS] [--program PATH] [--keep]
// Stops the server N times with each signal while it works: one simulated line of four gauges
// polled every 0.1 s, write cycles every DB_PERIOD, and K node-opcua clients that read, subscribe
// and read history all the time, connecting again after each stop. Half the stops come 0-1.5 s
// after the program catches the signal (during start-up), half 0-1.5 s after the endpoint takes
// connections. Reports, per signal, the stops that crashed (with the signal that ended the
// process), ended with another exit code than 0 or did not end within a minute. Exit code 0 when every stop ended
// in order. The site folder is kept when a stop went wrong; console.txt holds what the server
// wrote.

#include "bench/common/BenchMain.h"
#include "bench/site/SiteFolder.h"
#include "bench/site/SiteProgram.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "core/Operator.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/SimulatorProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace kvel;
using namespace kvel::bench;

constexpr int kStopWaitMs = 60000;
constexpr int kReadyWaitMs = 30000;
constexpr int kLatestStopMs = 1500;
// Node takes seconds to load the client package on a busy machine.
constexpr int kWarmUpMs = 120000;
constexpr int kProgressStops = 50;
constexpr SiteShape kStopSite{4, 0.1};

// The tool's own stop: the run ends after the current stop, and its children with it.
std::atomic<bool> g_interrupted{false};
void onInterrupt(int) { g_interrupted = true; }

const std::map<QString, int> kSignals{
    {QStringLiteral("TERM"), SIGTERM}, {QStringLiteral("INT"), SIGINT}, {QStringLiteral("HUP"), SIGHUP}};

struct SignalFigures {
  int stops = 0;
  int crashes = 0;
  int otherExits = 0;
  int hangs = 0;
  QStringList crashSignals;
  bool clean() const { return crashes == 0 && otherExits == 0 && hangs == 0; }
};

// The process has a handler of its own for the signal (before main() it has none, and the
// signal would end it by its default action).
bool catches(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1u;
  return false;
}

bool accepting(quint16 port) {
  QTcpSocket probe;
  probe.connectToHost(QStringLiteral("127.0.0.1"), port);
  return probe.waitForConnected(200);
}

// node-opcua clients, each on its own, told nothing: they keep working across the stops.
class Clients {
 public:
  Clients(int count, const QString& nodeDir, quint16 port) {
    for (int i = 0; i < count; ++i) {
      auto client = std::make_unique<QProcess>();
      client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      client->start(QStringLiteral("node"), {QDir(nodeDir).filePath(QStringLiteral("churn.js")),
                                             QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port)});
      m_clients.push_back(std::move(client));
    }
  }
  ~Clients() {
    for (auto& client : m_clients) {
      client->kill();
      client->waitForFinished();
    }
  }
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  // Counts what the clients said since the last call.
  void take() {
    QCoreApplication::processEvents();
    for (auto& client : m_clients) {
      const QByteArray said = client->readAllStandardOutput();
      sessions += said.count("session\n");
      historyReads += said.count("history\n");
    }
  }
  qsizetype count() const { return static_cast<qsizetype>(m_clients.size()); }
  bool running() const {
    for (const auto& client : m_clients)
      if (client->state() != QProcess::Running) return false;
    return true;
  }

  qsizetype sessions = 0;
  qsizetype historyReads = 0;

 private:
  std::vector<std::unique_ptr<QProcess>> m_clients;
};

void waitMs(int ms) {
  const QDeadlineTimer until(ms);
  while (!until.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

// One run of the server that lasts until every client has had a history read answered, so that
// the stops find the clients loaded and working. False when they did not get that far.
bool warmUp(const QString& site, Clients& clients) {
  QProcess server;
  startServer(server, site);
  if (!server.waitForStarted()) return false;
  const QDeadlineTimer limit(kWarmUpMs);
  while (clients.historyReads < clients.count() && !limit.hasExpired() && server.state() == QProcess::Running) {
    waitMs(100);
    clients.take();
  }
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(kStopWaitMs);
  return clients.historyReads >= clients.count();
}

void stopOnce(const QString& site, quint16 port, int signal, bool duringStartUp, SignalFigures& figures) {
  QProcess server;
  startServer(server, site);
  ++figures.stops;
  if (!server.waitForStarted()) {
    ++figures.otherExits;
    return;
  }
  const QDeadlineTimer ready(kReadyWaitMs);
  const auto waiting = [&] { return !ready.hasExpired() && server.state() == QProcess::Running; };
  while (!catches(server.processId(), signal) && waiting()) QThread::msleep(1);
  while (!duringStartUp && !accepting(port) && waiting()) waitMs(20);
  waitMs(static_cast<int>(QRandomGenerator::global()->bounded(kLatestStopMs + 1)));
  ::kill(static_cast<pid_t>(server.processId()), signal);
  if (!server.waitForFinished(kStopWaitMs)) {
    ++figures.hangs;
    server.kill();
    server.waitForFinished();
    return;
  }
  if (server.exitStatus() == QProcess::CrashExit) {
    ++figures.crashes;
    figures.crashSignals << QString::number(server.exitCode());
  } else if (server.exitCode() != 0) {
    ++figures.otherExits;
  }
}

void report(const QString& signalName, const SignalFigures& figures) {
  std::printf("SIG%s: %d stops, %d crashes%s%s, %d other exit codes, %d hangs\n", qPrintable(signalName), figures.stops,
              figures.crashes, figures.crashSignals.isEmpty() ? "" : " by signals ",
              qPrintable(figures.crashSignals.join(QLatin1Char(' '))), figures.otherExits, figures.hangs);
  std::fflush(stdout);
}

int run(const BenchOptions& options) {
  const int stopCount = options.integer(QStringLiteral("stops"));
  const int dbPeriodMs = options.integer(QStringLiteral("db-period"));
  const QStringList signalNames = options.text(QStringLiteral("signals")).split(QLatin1Char(','), Qt::SkipEmptyParts);
  bool known = !signalNames.isEmpty();
  for (const QString& name : signalNames) known = known && kSignals.count(name) != 0;
  if (stopCount <= 0 || dbPeriodMs <= 0 || !known) return options.refuse();

  QTemporaryDir site(QDir::temp().filePath(QStringLiteral("kvel-stop-XXXXXX")));
  if (!site.isValid() || !test::copyProgramInto(site.path(), options.text(QStringLiteral("program")))) {
    std::fprintf(stderr, "cannot prepare %s\n", qPrintable(site.path()));
    return 1;
  }
  const LineLinks links(site.path(), 1);
  test::SimulatorProcess simulator(QStringList{QStringLiteral("--link"), links.paths.front()} +
                                   siteLineDevices(kStopSite.devices));
  if (simulator.path().isEmpty()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  if (const QString error = writeSiteFolder(site.path(), links.paths, dbPeriodMs, kStopSite); !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  // After the archive was made: the client library put handlers of its own in the meantime.
  for (const int signal : {SIGTERM, SIGINT}) std::signal(signal, onInterrupt);
  UnattendedOperator quiet(false);
  const auto port = readOpcUaPort(IniFile(site.filePath(kSettingsFileName), quiet), 0);
  Clients clients(options.integer(QStringLiteral("clients")), QStringLiteral(KVEL_OPCUA_NODE_DIR), port);

  std::printf("site %s, %d stops per signal, %s clients, DB_PERIOD=%d\n", qPrintable(site.path()), stopCount,
              qPrintable(options.text(QStringLiteral("clients"))), dbPeriodMs);
  std::fflush(stdout);
  if (!warmUp(site.path(), clients)) {
    std::fprintf(stderr, "the clients had no history read answered within %d s\n", kWarmUpMs / 1000);
    return 1;
  }
  // What the clients did during the stops, not before.
  clients.sessions = 0;
  clients.historyReads = 0;
  bool clean = true;
  for (const QString& name : signalNames) {
    SignalFigures figures;
    for (int i = 0; i < stopCount && !g_interrupted; ++i) {
      stopOnce(site.path(), port, kSignals.at(name), i % 2 == 0, figures);
      clients.take();
      // A long run tells where it stands now and then; the last line is the result.
      if (figures.stops % kProgressStops == 0 || figures.stops == stopCount || g_interrupted) report(name, figures);
    }
    clean = clean && figures.clean();
  }
  std::printf("clients: %lld sessions, %lld history reads answered%s\n", static_cast<long long>(clients.sessions),
              static_cast<long long>(clients.historyReads), clients.running() ? "" : " (a client ended)");
  site.setAutoRemove(clean && !options.isSet(QStringLiteral("keep")));
  if (!clean) std::printf("kept %s\n", qPrintable(site.path()));
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return benchMain(
      argc, argv,
      {QStringLiteral("Stops the working server again and again; counts the crashes."),
       {{QStringLiteral("stops"), QStringLiteral("Stops per signal."), QStringLiteral("N"), QStringLiteral("1000")},
        {QStringLiteral("signals"), QStringLiteral("Signals to stop with."), QStringLiteral("LIST"),
         QStringLiteral("TERM,INT,HUP")},
        {QStringLiteral("clients"), QStringLiteral("OPC UA clients."), QStringLiteral("K"), QStringLiteral("3")},
        dbPeriodOption(200),
        {QStringLiteral("program"), QStringLiteral("The server to stop."), QStringLiteral("PATH"),
         QStringLiteral(KVEL_PROGRAM)},
        keepOption()}},
      run);
}
