// bench_write_cycles FILE [--db-period MS] [--minutes M]
// The writer's side of the full-capacity site alone: a write cycle of 40,960 rows every
// DB_PERIOD into FILE (a copy of an archive bench_site_archive built, or any archive) through
// the writer's own database code, with forced writes as the file has them. A cycle still being
// written when the next tick comes delays it, as the writer thread's queue does. Reports the
// ticks of the run against the cycles written in it, the largest backlog, the cycle times
// (median, 99th percentile, largest) and the slowest cycles with their numbers, which shows
// whether the store by item closes its blocks in bursts.

#include "PopulatedArchive.h"
#include "bench/common/BenchFigures.h"
#include "bench/common/BenchMain.h"

#include "archive/ArchiveBatch.h"
#include "archive/ArchiveDatabase.h"
#include "archive/WallTime.h"
#include "core/LogSink.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kvel;

int run(const bench::BenchOptions& options) {
  const std::int64_t periodMs = options.text(QStringLiteral("db-period")).toLongLong();
  const auto runMs = static_cast<std::int64_t>(options.number(QStringLiteral("minutes")) * 60000.0);
  if (options.positional().size() != 1 || periodMs <= 0 || runMs <= 0) return options.refuse();
  const auto configuration = bench::fullConfiguration();
  NullLogSink log;
  ArchiveDatabase archive(log);
  ArchiveSettings settings;
  settings.dbFileName = options.positional().front();
  archive.setSettings(settings);
  const std::int64_t firstStamp = wallMsecsOf(QDateTime::currentDateTime());
  if (!archive.Connect(firstStamp)) {
    std::fprintf(stderr, "%s\n", qPrintable(archive.error()));
    return 1;
  }
  std::printf("%s, DB_PERIOD=%lld, %.1f min, load at start %s\n", qPrintable(settings.dbFileName),
              static_cast<long long>(periodMs), runMs / 60000.0, qPrintable(bench::loadAverage()));
  std::fflush(stdout);

  std::vector<double> cycleMs;
  std::int64_t written = 0;
  std::int64_t largestBacklog = 0;
  QElapsedTimer clock;
  clock.start();
  for (std::int64_t elapsed = 0; elapsed < runMs; elapsed = clock.elapsed()) {
    const std::int64_t ticks = elapsed / periodMs + 1;
    if (written >= ticks) {
      QThread::msleep(static_cast<unsigned long>(ticks * periodMs - elapsed));
      continue;
    }
    largestBacklog = std::max(largestBacklog, ticks - written);
    QElapsedTimer cycle;
    cycle.start();
    if (archive.write({watchedSnapshot(*configuration, firstStamp + written * periodMs)}) !=
        ArchiveDatabase::Written::Committed) {
      std::fprintf(stderr, "cycle %lld failed: %s\n", static_cast<long long>(written), qPrintable(archive.error()));
      return 1;
    }
    cycleMs.push_back(static_cast<double>(cycle.nsecsElapsed()) / 1e6);
    ++written;
  }
  const std::int64_t ticks = runMs / periodMs;
  std::printf("load at stop %s\n", qPrintable(bench::loadAverage()));
  std::printf("ticks %lld, cycles written %lld, waiting at the end %lld, largest backlog %lld\n",
              static_cast<long long>(ticks), static_cast<long long>(std::min(written, ticks)),
              static_cast<long long>(std::max<std::int64_t>(0, ticks - written)),
              static_cast<long long>(largestBacklog));
  std::printf("cycle ms: median %.0f, p99 %.0f, largest %.0f\n", bench::percentile(cycleMs, 0.5),
              bench::percentile(cycleMs, 0.99), bench::percentile(cycleMs, 1.0));
  std::vector<std::size_t> order(cycleMs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&cycleMs](std::size_t a, std::size_t b) { return cycleMs[a] > cycleMs[b]; });
  std::printf("slowest cycles:");
  for (std::size_t i = 0; i < std::min<std::size_t>(8, order.size()); ++i)
    std::printf(" #%zu %.0f ms", order[i], cycleMs[order[i]]);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvel::bench::benchMain(
      argc, argv,
      {QStringLiteral("Full-capacity write cycles into an archive, paced as the writer is."),
       {kvel::bench::dbPeriodOption(1000),
        {QStringLiteral("minutes"), QStringLiteral("Run time."), QStringLiteral("M"), QStringLiteral("3")}},
       {{QStringLiteral("file"), QStringLiteral("The archive (it is written into)."), {}, {}}}},
      run);
}
