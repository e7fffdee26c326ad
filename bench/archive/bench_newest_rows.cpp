// bench_newest_rows FILE [--warm-up S] [--items N] [--runs N]
// An item's rows reaching the present while the writer runs: the full-capacity site's writer
// (40,960 rows a cycle, one cycle a second through ArchiveWriter) writes into FILE (a copy of
// an archive bench_site_archive built: it is written into) while this thread reads items' last
// 24 hours, once with the writer's open blocks as a reader in its process takes them and once
// as a reader in another process does, from VALS:
// - the charts' query (ArchiveTrendQuery::readItem), as the chart reaching the present reads;
//   also a third way, as a window attached from another process reads: the open rows asked of
//   the server over the attach channel (a real local socket, the server's and the window's ends
//   each on a thread of its own, as in their processes);
// - the history reader behind OPC UA: raw rows of the 24 hours and 1-minute averages.
// Each pair of reads must give the same rows (the later one perhaps cycles more), every cycle of
// the span among them. Before the
// reads the writer runs --warm-up seconds, so that every item has closed a block and the open
// ones begin at staggered cycles, as on a site that has run a while. Also reports what
// publishing its open blocks costs the writer a cycle, under the readers' lock.

#include "PopulatedArchive.h"
#include "bench/common/BenchFigures.h"
#include "bench/common/BenchMain.h"

#include "app/attach/ChannelNewestRows.h"
#include "app/attach/NewestRowsAnswers.h"
#include "archive/ArchiveHistoryReader.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/ArchiveWriter.h"
#include "archive/NewestItemRows.h"
#include "archive/OpenItemBlocks.h"
#include "archive/ValueLiteral.h"
#include "archive/WallTime.h"
#include "config/Limits.h"
#include "core/Clock.h"
#include "core/LogSink.h"
#include "remote/ChannelClient.h"
#include "remote/ChannelServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace kvel;

double median(std::vector<double> values) { return bench::percentile(std::move(values), 0.5); }

double msOf(const std::function<bool()>& read) {
  QElapsedTimer timer;
  timer.start();
  return read() ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1.0;
}

// Two reads of the same span, one after the other, while the writer commits: rows are committed
// in time order, so the later read begins with the earlier one's rows and may hold cycles
// committed in between (a VALS read of 2 s sees several), and lacks at most the one cycle the
// writer had committed but not yet published to its open blocks' readers.
template <typename Row, typename Same>
bool consistent(const std::vector<Row>& earlier, const std::vector<Row>& later, Same same) {
  if (earlier.empty() || later.size() + 1 < earlier.size()) return false;
  const auto common = static_cast<std::ptrdiff_t>(std::min(earlier.size(), later.size()));
  return std::equal(earlier.begin(), earlier.begin() + common, later.begin(), same);
}

// The write tick, every second on a thread of its own while the reads run.
class Ticks {
 public:
  explicit Ticks(ArchiveWriter& writer)
      : m_thread([this, &writer] {
          for (auto next = std::chrono::steady_clock::now(); !m_stop; next += std::chrono::seconds(1)) {
            std::this_thread::sleep_until(next);
            writer.DBWriteTimer();
            ++m_ticks;
          }
        }) {}
  ~Ticks() {
    m_stop = true;
    m_thread.join();
  }
  int ticks() const { return m_ticks; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_ticks{0};
  std::thread m_thread;
};

// The calling thread's processor time: other work on the machine leaves it be.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A cycle's publication of 40,960 items' open blocks, as the writer does it after each commit:
// processor time.
double publishMs(const Configuration& configuration) {
  OpenItemBlocks blocks;
  NewestItemRows newest;
  blocks.clear(0);
  newest.serve(QStringLiteral("bench"));
  std::vector<double> times;
  std::vector<double> values;
  const std::int64_t start = wallMsecsOf(QDateTime::currentDateTime());
  for (int cycle = 0; cycle < 200; ++cycle) {
    const ArchiveBatch batch = watchedSnapshot(configuration, start + cycle * 1000LL);
    literalValues(batch.rows, values);
    blocks.add(batch, values, kItemNever, kItemNever);
    blocks.takeClosed();
    const double before = threadCpuMs();
    newest.publish(blocks);
    times.push_back(threadCpuMs() - before);
  }
  return median(times);
}

// The attach channel's two ends on threads of their own: the server answering from the
// writer's table, the window's client with its asking for the charts.
class AttachChannel {
 public:
  AttachChannel(const NewestItemRows& table, LogSink& log) {
    m_server.start();
    m_client.start();
    m_serverSide.moveToThread(&m_server);
    m_clientSide.moveToThread(&m_client);
    const QString path = m_folder.filePath(QStringLiteral("kvel.sock"));
    QMetaObject::invokeMethod(
        &m_serverSide,
        [&] {
          m_channelServer = std::make_unique<channel::ChannelServer>(channel::AccessPolicy{}, log);
          m_channelServer->setNewestRowsHandler(
              [&table](const channel::NewestRowsRequest& request) { return answerNewestRows(table, request); });
          m_channelServer->listen(path);
        },
        Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        &m_clientSide,
        [&] {
          m_channelClient = std::make_unique<channel::ChannelClient>();
          m_connected = m_channelClient->connectTo(path, 10000);
          m_channelClient->start();
          m_newest = std::make_unique<ChannelNewestRows>(*m_channelClient);
        },
        Qt::BlockingQueuedConnection);
  }
  ~AttachChannel() {
    QMetaObject::invokeMethod(
        &m_clientSide,
        [&] {
          m_newest.reset();
          m_channelClient.reset();
        },
        Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        &m_serverSide, [&] { m_channelServer.reset(); }, Qt::BlockingQueuedConnection);
    for (QThread* thread : {&m_client, &m_server}) {
      thread->quit();
      thread->wait();
    }
  }
  bool connected() const { return m_connected; }
  const ChannelNewestRows& newest() const { return *m_newest; }

 private:
  QTemporaryDir m_folder;
  QThread m_server;
  QThread m_client;
  QObject m_serverSide;
  QObject m_clientSide;
  std::unique_ptr<channel::ChannelServer> m_channelServer;
  std::unique_ptr<channel::ChannelClient> m_channelClient;
  std::unique_ptr<ChannelNewestRows> m_newest;
  bool m_connected = false;
};

int run(const bench::BenchOptions& options) {
  if (options.positional().size() != 1) return options.refuse();
  const auto configuration = bench::fullConfiguration();
  std::printf("publishing 40,960 items' open blocks: %.2f ms of processor a cycle (median)\n",
              publishMs(*configuration));

  SystemClock clock;
  NullLogSink log;
  QTemporaryDir spool;
  ArchiveWriter writer(*configuration, clock, log);
  ArchiveSettings settings;
  settings.dbFileName = options.positional().front();
  writer.setSettings(settings);
  writer.start(spool.path(), std::int64_t{4} << 30);
  writer.Connect();
  QElapsedTimer waited;
  waited.start();
  while (!writer.dbConnected() && waited.elapsed() < 60000) QThread::msleep(10);
  writer.waitUntilIdle();  // the store by item filled where the archive's builder left it
  if (!writer.dbConnected()) {
    std::fprintf(stderr, "the writer did not connect\n");
    return 1;
  }
  std::printf("%s, load at start %s\n", qPrintable(settings.dbFileName), qPrintable(bench::loadAverage()));
  std::fflush(stdout);
  Ticks ticks(writer);
  QThread::sleep(static_cast<unsigned long>(options.integer(QStringLiteral("warm-up"))));

  ArchiveTrendQuery chartsHere(writer);
  ArchiveTrendQuery chartsElsewhere([&writer] { return writer.settings(); },
                                    [&writer] { return writer.dbConnected(); });
  AttachChannel attach(writer.newestRows(), log);
  if (!attach.connected()) {
    std::fprintf(stderr, "the attach channel did not connect\n");
    return 1;
  }
  ArchiveTrendQuery chartsAttached([&writer] { return writer.settings(); }, [&writer] { return writer.dbConnected(); },
                                   &attach.newest());
  ArchiveHistoryReader historyHere;
  ArchiveHistoryReader historyElsewhere;
  historyHere.setNewestRows(&writer.newestRows());
  for (ArchiveHistoryReader* reader : {&historyHere, &historyElsewhere}) reader->setSettings(settings);

  struct Figures {
    std::vector<double> here, elsewhere, attached;
  };
  Figures chart, raw, averages;
  std::size_t rowsRead = 0;
  int mismatches = 0;
  const int items = options.integer(QStringLiteral("items"));
  const int runs = options.integer(QStringLiteral("runs"));
  for (int n = 0; n < items; ++n) {
    // Items spread over the lines and devices, their blocks at different stages.
    const int k = (n * 8191 + 77) % (kMaxPoints * kMaxDevices * 32);
    const QString id = archiveId(k / 4096, (k / 32) % 128, k % 32);
    for (int r = 0; r < runs; ++r) {
      const std::int64_t nowMs = wallMsecsOf(QDateTime::currentDateTime());
      const TrendItemRange range{id, nowMs - 86400000, true, nowMs};
      std::vector<TrendRow> here;
      std::vector<TrendRow> attached;
      std::vector<TrendRow> elsewhere;
      chart.here.push_back(msOf([&] { return chartsHere.readItem(settings, range, here); }));
      chart.attached.push_back(msOf([&] { return chartsAttached.readItem(settings, range, attached); }));
      chart.elsewhere.push_back(msOf([&] { return chartsElsewhere.readItem(settings, range, elsewhere); }));
      const auto sameRow = [](const TrendRow& a, const TrendRow& b) {
        return a.wallMsecs == b.wallMsecs && a.value == b.value;
      };
      if (!consistent(here, attached, sameRow) || !consistent(here, elsewhere, sameRow)) ++mismatches;
      rowsRead = std::max(rowsRead, here.size());

      const std::int64_t nowUtc = QDateTime::currentMSecsSinceEpoch();
      const HistoryRange day{nowUtc - 86400000, true, nowUtc, true};
      std::vector<HistorySample> rowsHere;
      std::vector<HistorySample> rowsElsewhere;
      raw.here.push_back(
          msOf([&] { return historyHere.readRows(id, day, false, 100000, rowsHere) == HistoryOutcome::Ok; }));
      raw.elsewhere.push_back(
          msOf([&] { return historyElsewhere.readRows(id, day, false, 100000, rowsElsewhere) == HistoryOutcome::Ok; }));
      if (!consistent(rowsHere, rowsElsewhere, [](const HistorySample& a, const HistorySample& b) {
            return a.utcMs == b.utcMs && a.value == b.value;
          }))
        ++mismatches;

      std::vector<HistoryInterval> intervals;
      averages.here.push_back(msOf([&] {
        return historyHere.readIntervals(id, nowUtc - 86400000, nowUtc, 60000, HistoryAggregate::Average, intervals) ==
               HistoryOutcome::Ok;
      }));
      averages.elsewhere.push_back(msOf([&] {
        return historyElsewhere.readIntervals(id, nowUtc - 86400000, nowUtc, 60000, HistoryAggregate::Average,
                                              intervals) == HistoryOutcome::Ok;
      }));
    }
  }
  const int ticked = ticks.ticks();
  std::printf("load at the end %s; %d write ticks so far, rows waiting %lld\n", qPrintable(bench::loadAverage()),
              ticked, static_cast<long long>(writer.waitingRows()));
  std::printf("rows of an item's day: %zu; reads that differed: %d\n", rowsRead, mismatches);
  const auto line = [](const char* what, const Figures& figures) {
    const bool failed = std::count(figures.here.begin(), figures.here.end(), -1.0) +
                            std::count(figures.elsewhere.begin(), figures.elsewhere.end(), -1.0) >
                        0;
    std::printf("%-34s open blocks %8.1f ms   VALS %8.1f ms (median)%s\n", what, median(figures.here),
                median(figures.elsewhere), failed ? "  SOME READS FAILED" : "");
  };
  line("chart, 24 h to now:", chart);
  std::printf("%-34s over the attach channel %8.1f ms (median); %d of %zu reads answered by the server\n",
              "chart of a window elsewhere:", median(chart.attached), attach.newest().answered(),
              chart.attached.size());
  line("history raw, 24 h to now:", raw);
  line("history 1-min averages, 24 h:", averages);
  std::fflush(stdout);
  return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return kvel::bench::benchMain(
      argc, argv,
      {QStringLiteral("Items' newest rows read while the full-capacity writer runs."),
       {{QStringLiteral("warm-up"), QStringLiteral("Seconds of writing before the reads."), QStringLiteral("S"),
         QStringLiteral("90")},
        {QStringLiteral("items"), QStringLiteral("Items read."), QStringLiteral("N"), QStringLiteral("5")},
        {QStringLiteral("runs"), QStringLiteral("Reads of each kind and item."), QStringLiteral("N"),
         QStringLiteral("3")}},
       {{QStringLiteral("file"), QStringLiteral("The archive (it is written into)."), {}, {}}}},
      run);
}
