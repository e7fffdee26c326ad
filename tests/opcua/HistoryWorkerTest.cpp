// A history read that outlives its time is cancelled in the archive and answered Bad_Timeout,
// and the reads behind it in the same request are not started.
#include "opc/ua/history/UaHistoryWorker.h"
#include "opc/ua/encoding/UaStatus.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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

TEST(OpcUaHistoryWorker, AReadPastItsTimeIsCancelledAndAnsweredTimeout) {
  StuckArchive archive;
  ua::UaHistoryWorker worker(archive, 4, std::chrono::milliseconds(50));
  auto job = std::make_unique<ua::UaHistoryJob>();
  job->nodes.resize(2);
  for (ua::UaHistoryNodeRead& node : job->nodes) {
    node.pending = true;
    node.maxValues = 10;
    node.cursor.archiveId = QStringLiteral("000001");
    ASSERT_EQ(ua::startRawCursor(ua::UaRawDetails{0, 1000, 0, false}, node.cursor), ua::status::Good);
  }
  ASSERT_TRUE(worker.post(std::move(job)));
  std::vector<std::unique_ptr<ua::UaHistoryJob>> done;
  while (done.empty()) {
    worker.watch();
    done = worker.takeDone();
    std::this_thread::yield();
  }
  ASSERT_EQ(done.front()->nodes.size(), 2u);
  for (const ua::UaHistoryNodeRead& node : done.front()->nodes) {
    EXPECT_EQ(node.status, ua::status::BadTimeout);
    EXPECT_TRUE(node.values.empty());
    EXPECT_FALSE(node.more);
  }
  EXPECT_EQ(archive.reads(), 1);
}

}  // namespace
}  // namespace kvel
