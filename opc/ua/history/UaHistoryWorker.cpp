/*
 * Runs history jobs on a thread of its own. post queues a job under the mutex and wakes the
 * thread. run takes the jobs one at a time and hands each to work, then moves it to the done list
 * that takeDone empties. watch is called from another thread; it cancels an archive read that has
 * run too long, and the flag it sets makes work answer the remaining nodes Bad_Timeout.
 */
#include "opc/ua/history/UaHistoryWorker.h"

#include "opc/ua/encoding/UaStatus.h"

namespace kvel::ua {

// m_thread is declared last, so the thread starts only once every member it uses is built.
UaHistoryWorker::UaHistoryWorker(ArchiveHistory& archive, std::size_t maxQueued, std::chrono::milliseconds maxReadTime,
                                 std::chrono::milliseconds answerTime, std::function<void()> ended)
    : m_archive(archive),
      m_maxQueued(maxQueued),
      m_maxReadTime(maxReadTime),
      m_answerTime(answerTime),
      m_ended(std::move(ended)),
      m_thread([this] { run(); }) {}

// Clears the queue and cancels the archive read, so join waits only for the read in progress; jobs
// still queued are dropped without an answer.
UaHistoryWorker::~UaHistoryWorker() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_cancelled = true;
    m_queue.clear();
    m_archive.cancel();
  }
  m_wake.notify_all();
  m_thread.join();
}

bool UaHistoryWorker::post(std::unique_ptr<UaHistoryJob> job) {
  {
    const std::lock_guard lock(m_mutex);
    // A refused job is destroyed here, since it was moved in.
    if (m_queue.size() >= m_maxQueued) return false;
    m_queue.push_back(std::move(job));
  }
  m_wake.notify_one();
  return true;
}

std::vector<std::unique_ptr<UaHistoryJob>> UaHistoryWorker::takeDone() {
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_done, {});
}

void UaHistoryWorker::watch() {
  const std::lock_guard lock(m_mutex);
  // Nothing to do when idle, already cancelled, or still under the limit.
  if (!m_busySince || m_cancelled || std::chrono::steady_clock::now() - *m_busySince < m_maxReadTime) return;
  m_cancelled = true;
  // Under the lock, so that the cancel cannot reach the next request's read.
  m_archive.cancel();
}

void UaHistoryWorker::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) return;
    std::unique_ptr<UaHistoryJob> job = std::move(m_queue.front());
    m_queue.pop_front();
    const auto started = std::chrono::steady_clock::now();
    m_busySince = started;
    // Cleared for each job, so a cancel meant for the previous job does not carry over.
    m_cancelled = false;
    lock.unlock();
    work(*job);
    lock.lock();
    m_busySince.reset();
    // Measured from when the job left the queue, so queueing time is not counted.
    job->took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    m_done.push_back(std::move(job));
    if (m_ended) {
      // The lock is released around the callback, so the callback may call takeDone or post
      // without deadlocking on the mutex.
      lock.unlock();
      m_ended();
      lock.lock();
    }
  }
}

void UaHistoryWorker::work(UaHistoryJob& job) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<UaHistoryNodeRead*> order;
  // Nodes passed over last time come first: with A, B (waited) and C, the order is B, A, C.
  for (const bool waited : {true, false})
    for (UaHistoryNodeRead& node : job.nodes)
      if (node.pending && node.cursor.waited == waited) order.push_back(&node);
  bool readOne = false;
  for (UaHistoryNodeRead* node : order) {
    bool cancelled = false;
    {
      const std::lock_guard lock(m_mutex);
      cancelled = m_cancelled;
    }
    if (cancelled) {
      node->status = status::BadTimeout;
      // No more to read is reported for a node cut off by the cancel.
      node->more = false;
      continue;
    }
    // The first read always runs, so that every request moves on.
    if (readOne && std::chrono::steady_clock::now() - started >= m_answerTime) {
      // Answered Good with more set and marked waited, so the next request reads this node first.
      node->status = status::Good;
      node->more = true;
      node->cursor.waited = true;
      continue;
    }
    readOne = true;
    node->cursor.waited = false;
    readHistory(m_archive, *node);
  }
}

}  // namespace kvel::ua
