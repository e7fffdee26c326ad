#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveSettings.h"
#include "core/ImmediateArchive.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvel {

class ArchiveSpool;
class Clock;
class Configuration;
class LogSink;

// The archive as the main thread sees it: the write cycle takes a snapshot of the watched
// values, immediate writing collects a response's values, and both are handed to the writer
// thread, which owns the attachment, connects, reconnects every retry interval while the
// archive cannot be reached, writes, purges and logs. Whatever cannot be written waits in the
// spool, in order, and is written when the archive is back. Nothing here waits on the database.
// Handlers run on the main thread.
class ArchiveWriter final : public QObject, public ImmediateArchive {
 public:
  static constexpr int kRetryMs = 5000;
  // Handed over and not yet taken by the writer: 32 full-capacity cycles. The writer takes
  // everything at once, so this fills only while one database call lasts that long; past it
  // the oldest cycles are dropped and counted in the log.
  static constexpr std::int64_t kMaxQueuedRows = 32 * 40960;

  ArchiveWriter(const Configuration& configuration, const Clock& clock, LogSink& log);
  ~ArchiveWriter() override;

  // Starts the writer thread with its spool; what was handed over before waits for it.
  void start(const QString& spoolFolder, std::int64_t spoolLimitBytes, int retryMs = kRetryMs);
  // Ends the writer thread once the current database call is over: what is still queued goes
  // to the spool, and the attachment is closed.
  void stop();

  void setSettings(const ArchiveSettings& settings) { m_settings = settings; }
  const ArchiveSettings& settings() const { return m_settings; }
  // "Ошибка БД: …", once per distinct failure, for the status bar's hint panel.
  void setStatusHintHandler(std::function<void(const QString&)> handler) { m_statusHint = std::move(handler); }
  // dbConnected() or waitingRows() has changed, for the status bar.
  void setStateHandler(std::function<void()> handler) { m_stateChanged = std::move(handler); }

  // Opens the attachment with the current settings, and keeps trying while it fails.
  void Connect();
  void Disconnect();
  bool dbConnected() const { return m_connected.load(); }
  // The items' rows the writer holds in blocks still open, as committed.
  const NewestItemRows& newestRows() const { return m_database.newestRows(); }
  // Rows handed over and not yet committed: queued and spooled.
  std::int64_t waitingRows() const;

  // The write cycle: one snapshot of every watched value with one time stamp.
  void DBWriteTimer();
  // The purge by archive depth.
  void DBEraseTimer();

  // Immediate writing, with archivePeriodMs 0: a response's values, each with its own time
  // stamp, are committed in one transaction.
  void beginResponse() override;
  void writeValue(int pointNumber, int deviceNumber, int code, float value) override;
  void endResponse() override;

  // Waits until the writer has done everything handed over and has nothing it can write now.
  void waitUntilIdle();

 private:
  struct Job;
  void post(Job&& job);
  void run();
  void handle(Job& job, bool anotherWriteQueued);
  void store(const ArchiveTransaction& transaction, bool behind);
  void spool(const ArchiveTransaction& transaction);
  // Committed, or refused by the database and dropped; false when it must wait.
  bool written(const ArchiveTransaction& transaction);
  void drainOne();
  void attempt();
  void lost();
  void report(const QString& error);
  // Rows that will never be written, with the reason, counted in the log.
  void reportDropped(const QString& reason, std::int64_t rows);
  // To the log and the status bar's hint.
  void tell(const QString& line);
  void stateChanged();
  void setConnected(bool connected);
  void publishSpool();
  bool due() const;
  bool retryPending() const;
  void onMainThread(std::function<void()> call);

  const Configuration& m_configuration;
  const Clock& m_clock;
  LogSink& m_log;
  ArchiveSettings m_settings;
  std::function<void(const QString&)> m_statusHint;
  std::function<void()> m_stateChanged;
  ArchiveTransaction m_response;
  bool m_responseOpen = false;

  // Shared with the writer thread, under m_mutex.
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_jobs;
  std::int64_t m_queuedRows = 0;
  std::int64_t m_takenRows = 0;  // taken off the queue, neither written nor spooled yet
  std::int64_t m_droppedQueuedRows = 0;
  bool m_stop = false;
  bool m_busy = false;
  bool m_drainPending = false;
  std::atomic<bool> m_connected{false};
  std::atomic<std::int64_t> m_spoolRows{0};

  // The writer thread's own.
  ArchiveDatabase m_database;
  std::unique_ptr<ArchiveSpool> m_spool;
  std::chrono::milliseconds m_retry{kRetryMs};
  std::chrono::steady_clock::time_point m_nextAttempt;
  bool m_wanted = false;
  bool m_stopping = false;
  QString m_lastReported;
  std::int64_t m_latestWallMsecs = 0;  // no row handed over so far is later
  std::int64_t m_droppedTotal = 0;

  std::thread m_thread;
};

}  // namespace kvel
