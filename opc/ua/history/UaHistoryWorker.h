#pragma once

#include "opc/ua/history/UaHistoryRead.h"
#include "opc/ua/monitoring/UaMonitoredItem.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvel::ua {

// One HistoryRead request on its way through the archive and back.
struct UaHistoryJob {
  std::uint32_t channelId = 0;
  std::uint32_t requestId = 0;
  std::uint32_t requestHandle = 0;
  NodeId sessionToken;
  TimestampsToReturn timestamps = TimestampsToReturn::Source;
  std::vector<UaHistoryNodeRead> nodes;
  QString interval;  // for the log
  std::chrono::milliseconds took{0};
};

// Runs history reads on a thread of its own, one request after the other, so that a long read
// holds neither the endpoint nor the main thread. Once a request has taken `answerTime`, the
// nodes it has not reached are not read: they keep their cursors for the next request, where
// they are read first. A read that runs longer than `maxReadTime` is cancelled in the archive;
// the nodes of its request not yet read are answered Bad_Timeout.
class UaHistoryWorker {
 public:
  // `ended` is called on the worker's thread after each request it has done.
  UaHistoryWorker(ArchiveHistory& archive, std::size_t maxQueued, std::chrono::milliseconds maxReadTime,
                  std::chrono::milliseconds answerTime, std::function<void()> ended = {});
  ~UaHistoryWorker();
  UaHistoryWorker(const UaHistoryWorker&) = delete;
  UaHistoryWorker& operator=(const UaHistoryWorker&) = delete;

  // False when too many requests wait already.
  bool post(std::unique_ptr<UaHistoryJob> job);
  std::vector<std::unique_ptr<UaHistoryJob>> takeDone();
  // Cancels the read in progress once it has run past its limit.
  void watch();

 private:
  void run();
  void work(UaHistoryJob& job);

  ArchiveHistory& m_archive;
  const std::size_t m_maxQueued;
  const std::chrono::milliseconds m_maxReadTime;
  const std::chrono::milliseconds m_answerTime;
  const std::function<void()> m_ended;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::unique_ptr<UaHistoryJob>> m_queue;
  std::vector<std::unique_ptr<UaHistoryJob>> m_done;
  std::optional<std::chrono::steady_clock::time_point> m_busySince;
  bool m_cancelled = false;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace kvel::ua
