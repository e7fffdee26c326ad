// bench_site [--minutes M] [--db-period MS] [--settle S] [--work DIR] [--keep] [--archive FILE]
// The full-capacity site (10 lines x 128 devices x 32 codes, 0.1 s poll, LOG=1, embedded
// archive) run as a service runs the program, judged from the lines' side: each simulator
// records when every request came. Reports, per line, the request rate against the configured
// one and the 99th-percentile and largest gap between requests over the steady window (from
// `settle` seconds after the last line saw its first request up to the stop signal); then what
// the write cycles left in the archive and the spool, the queue overflows the log tells of, and
// the server's peak resident memory. With --archive the run starts from a copy of that archive
// (bench_site_archive builds one holding earlier cycles) and counts only its own cycles. Everything lives in a
// temporary folder that is removed at the end (the archive grows about 2 GB in 10 minutes at DB_PERIOD=1000) unless
// --keep.

#include "SiteFigures.h"
#include "SiteFolder.h"
#include "SiteProgram.h"
#include "bench/common/BenchFigures.h"
#include "bench/common/BenchMain.h"

#include "tests/support/ProgramFolder.h"
#include "tests/support/SimulatorProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kvel;
using namespace kvel::bench;

constexpr int kStopWaitMs = 300000;

// VmHWM of the process in kB, 0 when gone.
qint64 peakResidentKb(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

struct RunMoments {
  QDateTime startWall;
  double startMs = 0.0;
  double stopMs = 0.0;
  qint64 peakKb = 0;
  QString loadAtStop;
};

// Runs the server for the given time, sampling its peak memory, then stops it with SIGTERM.
bool runServer(QProcess& server, const QString& folder, double minutes, RunMoments& moments) {
  moments.startWall = QDateTime::currentDateTime();
  moments.startMs = sim::monotonicMsecs();
  startServer(server, folder);
  if (!server.waitForStarted()) return false;
  const qint64 pid = server.processId();
  const double endMs = moments.startMs + minutes * 60000.0;
  while (sim::monotonicMsecs() < endMs && server.state() == QProcess::Running) {
    moments.peakKb = std::max(moments.peakKb, peakResidentKb(pid));
    QThread::msleep(1000);
  }
  if (server.state() != QProcess::Running) return false;
  moments.stopMs = sim::monotonicMsecs();
  moments.loadAtStop = loadAverage();
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  while (!server.waitForFinished(1000) && sim::monotonicMsecs() < moments.stopMs + kStopWaitMs)
    moments.peakKb = std::max(moments.peakKb, peakResidentKb(pid));
  return server.state() == QProcess::NotRunning && server.exitStatus() == QProcess::NormalExit;
}

void reportLines(const std::vector<std::vector<sim::Request>>& lines, double fromMs, double toMs) {
  std::printf("steady window: %.1f s\n", (toMs - fromMs) / 1000.0);
  std::printf("%-6s %10s %8s %10s %10s\n", "line", "requests", "rate", "p99 ms", "max ms");
  double worstP99 = 0.0, worstMax = 0.0, lowestRate = INFINITY, sumRate = 0.0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineFigures f = lineFigures(lines[i], fromMs, toMs, kSitePollSeconds);
    std::printf("%-6zu %10zu %7.1f%% %10.1f %10.1f\n", i + 1, f.gaps.requests, f.rateRatio * 100.0, f.gaps.p99Ms,
                f.gaps.maxMs);
    worstP99 = std::max(worstP99, f.gaps.p99Ms);
    worstMax = std::max(worstMax, f.gaps.maxMs);
    lowestRate = std::min(lowestRate, f.rateRatio);
    sumRate += f.rateRatio;
  }
  std::printf("all    rate %.1f%% (lowest %.1f%%), worst p99 %.1f ms, largest gap %.1f ms\n",
              sumRate / static_cast<double>(lines.size()) * 100.0, lowestRate * 100.0, worstP99, worstMax);
}

void reportWriter(const QString& folder, const RunMoments& moments, int dbPeriodMs) {
  const ArchivedCycles archived =
      archivedCycles(QDir(folder).filePath(QStringLiteral("data.fdb")),
                     std::int64_t{kSiteLines} * kSiteDevices * kSiteCodes, moments.startWall);
  const double runMs = moments.stopMs - moments.startMs;
  if (!archived.error.isEmpty()) std::printf("archive: %s\n", qPrintable(archived.error));
  std::printf("cycles: %.0f ticks in the run, %lld in the archive (%lld rows, %lld incomplete), largest step %.0f ms\n",
              std::floor(runMs / dbPeriodMs), static_cast<long long>(archived.cycles),
              static_cast<long long>(archived.rows), static_cast<long long>(archived.incomplete),
              archived.largestStepMs);
  std::printf("spool at the end: %lld rows\n",
              static_cast<long long>(spooledRows(QDir(folder).filePath(QStringLiteral("spool")))));
  std::printf(
      "queue overflow lines in the log: %d\n",
      logLinesHolding(QDir(folder).filePath(QStringLiteral("log")), QStringLiteral("Очередь записи в БД переполнена")));
  std::printf("server peak resident memory: %.0f MB\n", static_cast<double>(moments.peakKb) / 1024.0);
}

int run(const BenchOptions& options) {
  const double runMinutes = options.number(QStringLiteral("minutes"));
  const int dbPeriodMs = options.integer(QStringLiteral("db-period"));
  const double settleMs = options.number(QStringLiteral("settle")) * 1000.0;
  if (runMinutes <= 0.0 || dbPeriodMs <= 0 || settleMs < 0.0) return options.refuse();
  const QString archive = options.text(QStringLiteral("archive"));

  QTemporaryDir site(QDir(options.text(QStringLiteral("work"))).filePath(QStringLiteral("kvel-site-XXXXXX")));
  site.setAutoRemove(!options.isSet(QStringLiteral("keep")));
  if (!site.isValid() || !test::copyProgramInto(site.path(), QStringLiteral(KVEL_PROGRAM))) {
    std::fprintf(stderr, "cannot prepare %s\n", qPrintable(site.path()));
    return 1;
  }
  std::vector<std::unique_ptr<test::SimulatorProcess>> simulators;
  const LineLinks links(site.path(), kSiteLines);
  for (int line = 0; line < kSiteLines; ++line) {
    const QString& link = links.paths[line];
    simulators.push_back(std::make_unique<test::SimulatorProcess>(
        QStringList{QStringLiteral("--link"), link, QStringLiteral("--record"),
                    site.filePath(QStringLiteral("line%1.requests").arg(line + 1))} +
        siteLineDevices()));
    if (simulators.back()->path().isEmpty()) {
      std::fprintf(stderr, "simulator of line %d did not start\n", line + 1);
      return 1;
    }
  }
  if (const QString error = writeSiteFolder(site.path(), links.paths, dbPeriodMs, {}, archive); !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }

  std::printf("site %s, DB_PERIOD=%d, %.1f min, archive %s, load at start %s\n", qPrintable(site.path()), dbPeriodMs,
              runMinutes, archive.isEmpty() ? "new" : qPrintable(archive), qPrintable(loadAverage()));
  std::fflush(stdout);
  QProcess server;
  RunMoments moments;
  const bool ended = runServer(server, site.path(), runMinutes, moments);
  for (auto& simulator : simulators) simulator->stop();
  if (!ended) {
    std::fprintf(stderr, "the server did not run to its stop (exit %d); console in %s\n", server.exitCode(),
                 qPrintable(site.filePath(QStringLiteral("console.txt"))));
    site.setAutoRemove(false);
    return 1;
  }
  std::printf("load at stop %s\n", qPrintable(moments.loadAtStop));

  std::vector<std::vector<sim::Request>> lines;
  double lastFirstMs = moments.startMs;
  for (int line = 0; line < kSiteLines; ++line) {
    lines.push_back(sim::readRequests(site.filePath(QStringLiteral("line%1.requests").arg(line + 1))));
    lastFirstMs = std::max(lastFirstMs, lines.back().empty() ? moments.stopMs : lines.back().front().monotonicMs);
  }
  reportLines(lines, lastFirstMs + settleMs, moments.stopMs);
  reportWriter(site.path(), moments, dbPeriodMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return benchMain(
      argc, argv,
      {QStringLiteral("The full-capacity site, measured from the lines' side."),
       {{QStringLiteral("minutes"), QStringLiteral("Run time."), QStringLiteral("M"), QStringLiteral("10")},
        dbPeriodOption(5000),
        settleOption(QStringLiteral("Seconds after the last line's first request left out as start-up.")),
        workOption(),
        keepOption(),
        {QStringLiteral("archive"), QStringLiteral("Start from a copy of this archive."), QStringLiteral("FILE"), {}}}},
      run);
}
