#pragma once

#include "acquisition/StoreFeed.h"
#include "mqtt/MqttSettings.h"
#include "mqtt/SparkplugSession.h"
#include "mqtt/SparkplugTopology.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvel {

class Clock;
class LineDiagnosticsSource;
class LogSink;
class MessageSpool;
class MosquittoClient;

// Publishes the store to an MQTT broker as a Sparkplug B edge node, on a thread of its own: it
// takes the store's changes from the feed, keeps the broker session up (reconnecting with a
// growing pause), sends births, data and deaths, follows the primary host, and keeps on disk
// what cannot be sent, to send it later flagged historical. The thread of the store only hands
// over the gauges of each polling run; nothing here makes it wait.
class SparkplugPublisher final : private SparkplugSink {
 public:
  struct Status {
    bool running = false;
    bool online = false;       // births sent, data going out live
    QString text;              // for the status bar and the service status line
    std::int64_t waiting = 0;  // messages in the spool
  };

  SparkplugPublisher(const StoreFeed& feed, const LineDiagnosticsSource& lines, const Clock& clock, LogSink& log);
  ~SparkplugPublisher() override;
  SparkplugPublisher(const SparkplugPublisher&) = delete;
  SparkplugPublisher& operator=(const SparkplugPublisher&) = delete;

  // Starts the thread; changes added to the feed from now on are published.
  void start(const MqttSettings& settings);
  // Says goodbye to the broker (NDEATH), keeps whatever is unsent in the spool and ends the thread.
  void stop();
  // The gauges of the polling run that has just started; called on the thread of the store.
  void setTopology(SparkplugTopology topology);
  Status status() const;

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;

  void run();
  void attempt();
  void connected(int code);
  void disconnected(const QString& reason);
  void message(const std::string& topic, const void* payload, int size);
  void tryBirths();
  void takeChanges();
  void replaySome();
  void publishCounters();
  std::vector<NodeCounter> nodeCounters() const;
  std::uint64_t nextBdSeq();
  void sayGoodbye();
  void setStatus(const QString& text);
  void log(const QString& line) const;
  bool send(const QString& topic, const std::string& payload, const QByteArray& unconfirmed) override;
  void confirmed(int messageId);
  // What the broker never confirmed goes back to the spool, in the order it was sent.
  void keepUnconfirmed();
  void keep(const QByteArray& record) override;

  const StoreFeed& m_feed;
  const LineDiagnosticsSource& m_lines;
  const Clock& m_clock;
  LogSink& m_log;
  MqttSettings m_settings;

  mutable std::mutex m_mutex;  // guards what the other threads reach
  std::condition_variable m_wake;
  std::deque<SparkplugTopology> m_topologies;
  Status m_status;
  bool m_stop = false;
  std::atomic<std::int64_t> m_waiting{0};

  // The thread's own.
  StoreFeed::Cursor m_cursor;
  std::unique_ptr<SparkplugSession> m_session;
  std::unique_ptr<MosquittoClient> m_client;
  std::unique_ptr<MessageSpool> m_spool;
  std::vector<StoreChange> m_changes;
  std::deque<std::pair<int, QByteArray>> m_unconfirmed;  // message id, record
  bool m_connected = false;
  bool m_connecting = false;
  bool m_hostOnline = true;
  std::uint64_t m_bdSeq = 0;
  std::chrono::milliseconds m_backoff{0};
  std::chrono::milliseconds m_lastBackoff{0};
  SteadyTime m_nextAttempt{};
  SteadyTime m_attemptStarted{};
  SteadyTime m_nextCounters{};
  SteadyTime m_nextReplay{};
  QString m_lastProblem;
  QString m_refusal;  // the broker's answer to the last attempt, when it refused
  std::int64_t m_dropped = 0;
  std::int64_t m_replayed = 0;
  std::int64_t m_skipped = 0;
  std::uint64_t m_lostFromFeed = 0;

  std::thread m_thread;
};

}  // namespace kvel
