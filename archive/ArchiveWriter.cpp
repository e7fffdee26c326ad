/*
 * Turns the main thread's write-cycle snapshots, immediate-writing responses, connect, disconnect
 * and purge requests into Jobs on a mutex-guarded queue. One writer thread started by start()
 * swaps out the whole queue at once, handles each job, retries connecting on a timer and drains
 * the spool one transaction per loop. A write goes straight to the database only when the spool is
 * empty and no other write was taken after it; otherwise it is appended to the spool, keeping the
 * order. State goes back to the main thread as queued calls, and waitingRows() and waitUntilIdle()
 * read counters and flags kept under the mutex.
 */
#include "archive/ArchiveWriter.h"

#include "archive/ArchiveDepth.h"
#include "archive/ArchiveSpool.h"
#include "archive/SqlText.h"
#include "archive/WallTime.h"
#include "core/Clock.h"
#include "core/LogSink.h"

#include <QMetaObject>

#include <algorithm>

namespace kvel {

struct ArchiveWriter::Job {
  enum class Kind { Connect, Disconnect, Write, Purge };
  Kind kind;
  ArchiveSettings settings;
  ArchiveTransaction rows;
  QByteArray statement;
  std::int64_t wallMsecs = 0;  // Connect: now; Purge: the cut-off
};

ArchiveWriter::ArchiveWriter(const Configuration& configuration, const Clock& clock, LogSink& log)
    : m_configuration(configuration), m_clock(clock), m_log(log), m_database(log) {}

ArchiveWriter::~ArchiveWriter() { stop(); }

void ArchiveWriter::start(const QString& spoolFolder, std::int64_t spoolLimitBytes, int retryMs) {
  // A second start() while the thread runs does nothing; the spool is created here but opened only
  // by run() on the writer thread.
  if (m_thread.joinable()) return;
  m_spool = std::make_unique<ArchiveSpool>(spoolFolder, spoolLimitBytes);
  m_spool->setReporting([this](const QString& cause, std::int64_t rows) { reportDropped(cause, rows); },
                        [this](const QString& text) { tell(text); });
  m_retry = std::chrono::milliseconds(retryMs);
  // Reset so that a writer stopped earlier can be started again.
  m_stop = false;
  m_stopping = false;
  m_thread = std::thread([this] { run(); });
}

void ArchiveWriter::stop() {
  if (!m_thread.joinable()) return;
  {
    const std::lock_guard lock(m_mutex);
    // Set under the mutex before the notify, so the writer's wait cannot miss it.
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void ArchiveWriter::post(Job&& job) {
  {
    const std::lock_guard lock(m_mutex);
    const auto rows = static_cast<std::int64_t>(rowCount(job.rows));
    // Only Write jobs are dropped, oldest first, until the new rows fit under 32 * 40960 =
    // 1,310,720. With 1,300,000 queued, a 20,000-row job drops the oldest write. When no write is
    // left, the new job is queued anyway, past the limit.
    while (m_queuedRows + rows > kMaxQueuedRows) {
      auto oldest = std::find_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return j.kind == Job::Kind::Write; });
      if (oldest == m_jobs.end()) break;
      const auto oldestRows = static_cast<std::int64_t>(rowCount(oldest->rows));
      m_queuedRows -= oldestRows;
      // Counted here and reported by the writer thread outside the lock.
      m_droppedQueuedRows += oldestRows;
      m_jobs.erase(oldest);
    }
    m_queuedRows += rows;
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_all();
}

std::int64_t ArchiveWriter::waitingRows() const {
  const std::lock_guard lock(m_mutex);
  // Taken rows are counted so that rows between the queue and the spool do not vanish from the
  // total.
  return m_queuedRows + m_takenRows + m_spoolRows.load();
}

// Settings and time are taken on the main thread when the job is made, not when the writer handles
// it.
void ArchiveWriter::Connect() { post({Job::Kind::Connect, m_settings, {}, {}, wallMsecsOf(m_clock.now())}); }

void ArchiveWriter::Disconnect() { post({Job::Kind::Disconnect, {}, {}, {}, 0}); }

void ArchiveWriter::DBWriteTimer() {
  ArchiveBatch cycle = watchedSnapshot(m_configuration, wallMsecsOf(m_clock.now()));
  if (cycle.rows.empty()) return;
  ArchiveTransaction transaction;
  transaction.push_back(std::move(cycle));
  post({Job::Kind::Write, {}, std::move(transaction), {}, 0});
}

void ArchiveWriter::DBEraseTimer() {
  if (m_settings.archiveDepth == 0) return;
  const QDateTime cutoff = purgeCutoff(m_clock.now(), m_settings.archiveDepth);
  post({Job::Kind::Purge, {}, {}, deleteStatement(cutoff).toLatin1(), wallMsecsOf(cutoff)});
}

void ArchiveWriter::beginResponse() {
  m_response.clear();
  // Collects only with archivePeriodMs 0; otherwise writeValue() and endResponse() do nothing.
  m_responseOpen = m_settings.archivePeriodMs == 0;
}

void ArchiveWriter::writeValue(int pointNumber, int deviceNumber, int code, float value) {
  if (!m_responseOpen) return;
  // Each value becomes its own batch with its own time stamp; the whole response is one
  // transaction.
  ArchiveBatch& batch = m_response.emplace_back();
  batch.wallMsecs = wallMsecsOf(m_clock.now());
  ArchiveRow& row = batch.rows.emplace_back();
  fillArchiveId(row.id, pointNumber, deviceNumber, code);
  row.value = value;
}

void ArchiveWriter::endResponse() {
  if (!m_responseOpen) return;
  m_responseOpen = false;
  if (!m_response.empty()) post({Job::Kind::Write, {}, std::move(m_response), {}, 0});
  m_response.clear();
}

void ArchiveWriter::waitUntilIdle() {
  std::unique_lock lock(m_mutex);
  // Returns at once when no thread runs; otherwise m_drainPending, recomputed by run() on each
  // pass, keeps it waiting while spooled rows can still be written.
  m_idle.wait(lock, [this] { return !m_thread.joinable() || (m_jobs.empty() && !m_busy && !m_drainPending); });
}

void ArchiveWriter::onMainThread(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// ---- the writer thread ----

bool ArchiveWriter::retryPending() const { return m_wanted && !m_database.dbConnected(); }

bool ArchiveWriter::due() const {
  // Connected with spooled rows or a pending fill means work now; otherwise only a due reconnect
  // attempt counts.
  if (m_database.dbConnected() && (!m_spool->empty() || m_database.fillPending())) return true;
  return retryPending() && std::chrono::steady_clock::now() >= m_nextAttempt;
}

void ArchiveWriter::run() {
  // Without its folder the spool keeps nothing: rows that cannot be written are counted lost.
  if (!m_spool->open()) tell(QStringLiteral("Не удалось открыть папку очереди записи в БД: ") + m_spool->folder());
  // Publishes what an earlier run left in the spool.
  publishSpool();
  for (;;) {
    std::deque<Job> jobs;
    std::int64_t dropped = 0;
    {
      std::unique_lock lock(m_mutex);
      m_busy = false;
      m_drainPending = m_database.dbConnected() && (!m_spool->empty() || m_database.fillPending());
      m_idle.notify_all();
      const auto ready = [this] { return !m_jobs.empty() || m_stop || due(); };
      // With a reconnect pending, the wait also ends at m_nextAttempt; otherwise only a job,
      // stop() or due work ends it.
      if (retryPending())
        m_wake.wait_until(lock, m_nextAttempt, ready);
      else
        m_wake.wait(lock, ready);
      // Jobs taken in this same pass are still handled: writes go to the spool and no connect is
      // tried.
      if (m_stop) m_stopping = true;
      jobs.swap(m_jobs);
      m_takenRows = std::exchange(m_queuedRows, 0);
      dropped = std::exchange(m_droppedQueuedRows, 0);
      m_busy = true;
    }
    if (dropped > 0) reportDropped(archiveQueueOverflowText(), dropped);
    // Writes taken later in the same batch: of three writes taken together, the first two see 2
    // and 1 and are spooled; the third sees 0 but finds the spool non-empty and is spooled too,
    // and drainOne() then sends one per pass.
    auto writesLeft = std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.kind == Job::Kind::Write; });
    for (Job& job : jobs) {
      if (job.kind == Job::Kind::Write) --writesLeft;
      handle(job, writesLeft > 0);
      const std::lock_guard lock(m_mutex);
      // handle() leaves job.rows intact; non-write jobs count zero rows.
      m_takenRows -= static_cast<std::int64_t>(rowCount(job.rows));
    }
    if (m_stopping) break;
    if (due() && !m_database.dbConnected()) attempt();
    // One transaction per pass, so new jobs are looked at between them.
    drainOne();
    // Between cycles, one stretch at a time, so that writing never waits long behind it.
    if (m_spool->empty() && m_database.fillPending() && !m_database.fill()) lost();
  }
  m_database.Disconnect();
  setConnected(false);
  // Cleared last so that waitUntilIdle() returns once the attachment is closed.
  const std::lock_guard lock(m_mutex);
  m_busy = false;
  m_drainPending = false;
  m_idle.notify_all();
}

void ArchiveWriter::handle(Job& job, bool anotherWriteQueued) {
  switch (job.kind) {
    case Job::Kind::Connect:
      // Kept as a maximum, so it never goes back in time.
      m_latestWallMsecs = std::max(m_latestWallMsecs, job.wallMsecs);
      m_database.setSettings(job.settings);
      m_wanted = true;
      // Settings are still taken when stopping, but no attachment is opened.
      if (!m_stopping) attempt();
      break;
    case Job::Kind::Disconnect:
      m_wanted = false;
      m_database.Disconnect();
      setConnected(false);
      break;
    case Job::Kind::Write:
      for (const ArchiveBatch& batch : job.rows) m_latestWallMsecs = std::max(m_latestWallMsecs, batch.wallMsecs);
      store(job.rows, anotherWriteQueued);
      break;
    case Job::Kind::Purge:
      // A failed purge is handled like a lost connection.
      if (m_database.dbConnected() && !m_stopping && !m_database.purge(job.statement, job.wallMsecs)) lost();
      break;
  }
}

void ArchiveWriter::store(const ArchiveTransaction& transaction, bool behind) {
  // Behind, the cycle waits its turn in the spool; so do all while earlier ones wait there.
  if (!m_stopping && !behind && m_spool->empty() && m_database.dbConnected() && written(transaction)) return;
  spool(transaction);
}

bool ArchiveWriter::written(const ArchiveTransaction& transaction) {
  switch (m_database.write(transaction)) {
    // Success clears the last error, so the same failure after a recovery is logged again.
    case ArchiveDatabase::Written::Committed: m_lastReported.clear(); return true;
    case ArchiveDatabase::Written::Refused:
      // Kept, it would hold back every row behind it for good.
      reportDropped(m_database.error(), static_cast<std::int64_t>(rowCount(transaction)));
      return true;
    case ArchiveDatabase::Written::Failed: break;
  }
  // Reports, marks disconnected and schedules the retry; the caller keeps the transaction in the
  // spool.
  lost();
  return false;
}

void ArchiveWriter::spool(const ArchiveTransaction& transaction) {
  m_spool->append(transaction);  // what it costs is reported through the spool's handlers
  publishSpool();
}

void ArchiveWriter::drainOne() {
  if (!m_database.dbConnected() || m_spool->empty()) return;
  ArchiveTransaction transaction;
  if (m_spool->front(transaction)) {
    // A failed write leaves the record at the front for after the reconnect; a refused one counts
    // as written and is popped.
    if (!written(transaction)) return;
    m_spool->pop();
  }
  publishSpool();
}

void ArchiveWriter::attempt() {
  // Scheduled before trying, so a failed attempt waits a full interval.
  m_nextAttempt = std::chrono::steady_clock::now() + m_retry;
  if (m_database.Connect(m_latestWallMsecs)) {
    setConnected(true);
    return;
  }
  report(m_database.error());
  setConnected(false);
}

void ArchiveWriter::lost() {
  report(m_database.error());
  setConnected(false);
  // The retry interval is counted from the loss.
  m_nextAttempt = std::chrono::steady_clock::now() + m_retry;
}

void ArchiveWriter::report(const QString& error) {
  // An archive that stays away fails the same way at every attempt: one line says it.
  if (error == m_lastReported) return;
  m_lastReported = error;
  tell(error);
}

void ArchiveWriter::tell(const QString& line) {
  if (m_log.isOn()) m_log.writeLine(line);
  // The line is captured by value; the handler is read on the main thread.
  onMainThread([this, line] {
    if (m_statusHint) m_statusHint(line);
  });
}

void ArchiveWriter::reportDropped(const QString& reason, std::int64_t rows) {
  // A running total of rows dropped, carried in every line.
  m_droppedTotal += rows;
  const QString line = QStringLiteral("%1; отброшено строк: %2, всего: %3").arg(reason).arg(rows).arg(m_droppedTotal);
  tell(line);
}

void ArchiveWriter::setConnected(bool connected) {
  // Notifies only when the value really changed.
  if (m_connected.exchange(connected) != connected) stateChanged();
}

void ArchiveWriter::publishSpool() {
  // Notifies only when the spool's row count differs from the one published.
  if (m_spoolRows.exchange(m_spool->rows()) != m_spool->rows()) stateChanged();
}

void ArchiveWriter::stateChanged() {
  onMainThread([this] {
    if (m_stateChanged) m_stateChanged();
  });
}

}  // namespace kvel
