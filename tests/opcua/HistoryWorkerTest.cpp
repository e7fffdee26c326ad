// A history read that outlives its time is cancelled in the archive and answered Bad_Timeout,
// and the reads behind it in the same request are not started. A request that has used its
// answer time leaves the nodes it has not reached for the next request, which reads them first.
// The end of each request is told as soon as its answer can be taken.
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/history/UaHistoryWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvel {
namespace {

// An archive whose reads wait until they are cancelled, as a read of a huge range would.
class StuckArchive final : public ArchiveHistory {
 public:
  HistoryOutcome readRows(const QString&, const HistoryRange&, bool, std::size_t,
                          std::vector<HistorySample>&) override {
    return waitForCancel();
  }
  HistoryOutcome readIntervals(const QString&, std::int64_t, std::int64_t, std::int64_t, HistoryAggregate,
                               std::vector<HistoryInterval>&) override {
    return waitForCancel();
  }
  void cancel() override {
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_wake.notify_all();
  }
  int reads() const {
    const std::lock_guard lock(m_mutex);
    return m_reads;
  }

 private:
  HistoryOutcome waitForCancel() {
    std::unique_lock lock(m_mutex);
    ++m_reads;
    m_wake.wait(lock, [this] { return m_cancelled; });
    return HistoryOutcome::Cancelled;
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_cancelled = false;
  int m_reads = 0;
};

// An archive whose every read takes longer than a request's answer time and gives one row.
class SlowArchive final : public ArchiveHistory {
 public:
  HistoryOutcome readRows(const QString& archiveId, const HistoryRange&, bool, std::size_t,
                          std::vector<HistorySample>& rows) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    read.push_back(archiveId);
    rows = {{1, 2.5}};
    return HistoryOutcome::Ok;
  }
  HistoryOutcome readIntervals(const QString&, std::int64_t, std::int64_t, std::int64_t, HistoryAggregate,
                               std::vector<HistoryInterval>&) override {
    return HistoryOutcome::Ok;
  }
  void cancel() override {}

  std::vector<QString> read;  // by the worker's thread, looked at once its job is done
};

ua::UaHistoryNodeRead rawRead(const QString& archiveId) {
  ua::UaHistoryNodeRead node;
  node.pending = true;
  node.maxValues = 10;
  node.cursor.archiveId = archiveId;
  EXPECT_EQ(ua::startRawCursor(ua::UaRawDetails{0, 1000, 0, false}, node.cursor), ua::status::Good);
  return node;
}

std::unique_ptr<ua::UaHistoryJob> answer(ua::UaHistoryWorker& worker, std::unique_ptr<ua::UaHistoryJob> job) {
  EXPECT_TRUE(worker.post(std::move(job)));
  std::vector<std::unique_ptr<ua::UaHistoryJob>> done;
  while (done.empty()) {
    worker.watch();
    done = worker.takeDone();
    std::this_thread::yield();
  }
  return std::move(done.front());
}

TEST(OpcUaHistoryWorker, AReadPastItsTimeIsCancelledAndAnsweredTimeout) {
  StuckArchive archive;
  ua::UaHistoryWorker worker(archive, 4, std::chrono::milliseconds(50), std::chrono::milliseconds(10000));
  auto job = std::make_unique<ua::UaHistoryJob>();
  job->nodes = {rawRead(QStringLiteral("000001")), rawRead(QStringLiteral("000002"))};
  const auto answered = answer(worker, std::move(job));
  ASSERT_EQ(answered->nodes.size(), 2u);
  for (const ua::UaHistoryNodeRead& node : answered->nodes) {
    EXPECT_EQ(node.status, ua::status::BadTimeout);
    EXPECT_TRUE(node.values.empty());
    EXPECT_FALSE(node.more);
  }
  EXPECT_EQ(archive.reads(), 1);
}

TEST(OpcUaHistoryWorker, NodesPastTheAnswerTimeWaitWithTheirCursorsAndAreReadFirstNextTime) {
  SlowArchive archive;
  ua::UaHistoryWorker worker(archive, 4, std::chrono::milliseconds(10000), std::chrono::milliseconds(50));
  auto job = std::make_unique<ua::UaHistoryJob>();
  for (const char* id : {"000001", "000002", "000003"}) job->nodes.push_back(rawRead(QString::fromLatin1(id)));
  auto answered = answer(worker, std::move(job));
  // The first read always runs; it takes the whole answer time.
  ASSERT_EQ(archive.read, std::vector<QString>{QStringLiteral("000001")});
  EXPECT_EQ(answered->nodes[0].values.size(), 1u);
  for (std::size_t i = 1; i < 3; ++i) {
    const ua::UaHistoryNodeRead& node = answered->nodes[i];
    EXPECT_EQ(node.status, ua::status::Good);
    EXPECT_TRUE(node.values.empty());
    EXPECT_TRUE(node.more) << "a continuation point for it";
    EXPECT_EQ(node.cursor.phase, ua::UaHistoryCursor::Phase::Body) << "where it was";
  }

  // The next request, with a new node ahead of the two that waited.
  auto next = std::make_unique<ua::UaHistoryJob>();
  next->nodes = {rawRead(QStringLiteral("000004")), answered->nodes[1], answered->nodes[2]};
  answered = answer(worker, std::move(next));
  EXPECT_EQ(archive.read, (std::vector<QString>{QStringLiteral("000001"), QStringLiteral("000002")}));
  EXPECT_TRUE(answered->nodes[0].more);
  EXPECT_EQ(answered->nodes[1].values.size(), 1u);
}

// The endpoint is woken by the end of a request rather than finding it at its next tick: when
// told, the answer is there to take, every time.
TEST(OpcUaHistoryWorker, TheEndOfEachRequestIsToldOnceItsAnswerCanBeTaken) {
  SlowArchive archive;
  std::mutex mutex;
  std::condition_variable told;
  int ended = 0;
  std::vector<std::size_t> takenWhenTold;
  ua::UaHistoryWorker* running = nullptr;
  ua::UaHistoryWorker worker(archive, 4, std::chrono::milliseconds(10000), std::chrono::milliseconds(10000), [&] {
    const std::lock_guard lock(mutex);
    takenWhenTold.push_back(running->takeDone().size());
    ++ended;
    told.notify_all();
  });
  {
    const std::lock_guard lock(mutex);
    running = &worker;
  }
  for (const char* id : {"000001", "000002", "000003"}) {
    auto job = std::make_unique<ua::UaHistoryJob>();
    job->nodes = {rawRead(QString::fromLatin1(id))};
    ASSERT_TRUE(worker.post(std::move(job)));
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(30), [&] { return ended == 3; }));
  EXPECT_EQ(takenWhenTold, (std::vector<std::size_t>{1, 1, 1}));
}

}  // namespace
}  // namespace kvel
