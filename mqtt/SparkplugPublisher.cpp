/*
 * Runs a Sparkplug B edge node on a thread of its own. start() launches run(), which connects with
 * growing pauses and works the MosquittoClient. On each turn it also takes store changes and
 * topologies, sends births when they are allowed, replays spooled messages at a capped pace and
 * publishes line counters every ten seconds. Other threads call only setTopology(), status() and
 * stop(), which share state through m_mutex and m_waiting. Session, spool and client callbacks all
 * stay on the publisher thread. QoS 1 data is held by message id until the broker confirms it;
 * what is still unconfirmed when the connection ends goes to the spool through keep().
 */
#include "mqtt/SparkplugPublisher.h"

#include "core/Clock.h"
#include "core/LineDiagnostics.h"
#include "core/LogSink.h"
#include "mqtt/MessageSpool.h"
#include "mqtt/MosquittoClient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <pthread.h>

namespace kvel {
namespace {

using namespace std::chrono_literals;

// Bounds both the wait while there is no client and each loop() call, so stop requests and retry
// times are seen within about 10 ms.
constexpr int kLoopMs = 10;
// Kept messages sent in one turn of the loop, and at most a second: a pace a host keeps up
// with, so that no backlog at the broker holds up the live data behind it.
constexpr int kReplayPerTurn = 20;
// After a turn, the next replay waits 500 µs for each message sent: a full turn of 20 holds replay
// off for 10 ms.
constexpr int kReplayPerSecond = 2000;
constexpr auto kFirstRetry = 1s;
constexpr auto kLongestRetry = 60s;
// An attempt that gets no answer within this time is dropped and retried.
constexpr auto kConnackWait = 15s;
constexpr auto kCountersEvery = 10s;

// The counters of a line that go out as node metrics, in alias order.
struct LineCounter {
  const QString* name;
  // A pointer to member, read for each line as d.*field; the order of kLineCounters fixes the
  // alias order.
  std::uint64_t LineDiagnostics::*field;
};
// Six counters per line: the first line gets aliases 1–6, the second 7–12, and so on.
const LineCounter kLineCounters[] = {
    {&diagnosticsText::RequestsSent, &LineDiagnostics::requestsSent},
    {&diagnosticsText::AnswersAccepted, &LineDiagnostics::answersAccepted},
    {&diagnosticsText::ChecksumDrops, &LineDiagnostics::checksumDrops},
    {&diagnosticsText::GarbageBytes, &LineDiagnostics::garbageBytes},
    {&diagnosticsText::OpenFailures, &LineDiagnostics::openFailures},
    {&diagnosticsText::WriteFailures, &LineDiagnostics::writeFailures},
};

// A primary host's STATE: the JSON of Sparkplug 3.0, or the plain words of earlier hosts.
bool hostSaysOnline(const QByteArray& payload) {
  const QJsonDocument json = QJsonDocument::fromJson(payload);
  // A JSON object decides by its "online" field, false when it is missing or not a boolean; any
  // other text is trimmed and compared without regard to case.
  if (json.isObject()) return json.object().value(QStringLiteral("online")).toBool(false);
  return payload.trimmed().toUpper() == "ONLINE";
}

}  // namespace

SparkplugPublisher::SparkplugPublisher(const StoreFeed& feed, const LineDiagnosticsSource& lines, const Clock& clock,
                                       LogSink& log)
    : m_feed(feed), m_lines(lines), m_clock(clock), m_log(log) {}

SparkplugPublisher::~SparkplugPublisher() { stop(); }

void SparkplugPublisher::start(const MqttSettings& settings) {
  // A second start() while the thread runs is ignored. The settings are copied for the thread,
  // which then reads them without the lock.
  if (m_thread.joinable()) return;
  m_settings = settings;
  // The cursor starts at the feed's end, so changes made before start() are never taken as data.
  m_cursor = m_feed.cursorAtEnd();
  {
    std::lock_guard lock(m_mutex);
    m_stop = false;
    m_status = {true, false, QStringLiteral("MQTT: подключение к %1:%2").arg(settings.host).arg(settings.port), 0};
  }
  m_thread = std::thread([this] { run(); });
}

void SparkplugPublisher::stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock so that the predicate wait in run() cannot miss it.
    m_stop = true;
  }
  m_wake.notify_all();
  // The join waits for run() to send NDEATH and spool what is unconfirmed before the status is
  // changed.
  m_thread.join();
  std::lock_guard lock(m_mutex);
  m_status.running = false;
  m_status.online = false;
  m_status.text = QStringLiteral("MQTT: остановлено");
}

void SparkplugPublisher::setTopology(SparkplugTopology topology) {
  std::lock_guard lock(m_mutex);
  // Only queued here; takeChanges() adopts them on the publisher thread, in step with the change
  // generations.
  m_topologies.push_back(std::move(topology));
}

SparkplugPublisher::Status SparkplugPublisher::status() const {
  std::lock_guard lock(m_mutex);
  Status status = m_status;
  // m_waiting is atomic and written by the publisher thread, so it is read on its own rather than
  // kept in m_status.
  status.waiting = m_waiting.load();
  return status;
}

void SparkplugPublisher::run() {
  // Named, so that top, perf and the benchmark tell its share of the process apart.
  pthread_setname_np(pthread_self(), "kvel-mqtt");
  m_session = std::make_unique<SparkplugSession>(m_settings.groupId, m_settings.edgeNodeId);
  m_spool = std::make_unique<MessageSpool>(m_settings.spoolFolder, m_settings.spoolLimitBytes);
  m_spool->setNote([this](const QString& text) { log(text); });
  // Without a usable folder the publisher runs with no spool, and keep() can then only count what
  // it drops.
  if (!m_spool->open()) {
    log(QStringLiteral("очередь в папке %1 недоступна: неотправленное не сохраняется").arg(m_settings.spoolFolder));
    m_spool.reset();
  } else if (!m_spool->empty()) {
    log(QStringLiteral("в очереди от прошлого запуска сообщений: %1").arg(m_spool->records()));
  }
  m_waiting = m_spool ? m_spool->records() : 0;
  QFile bdSeqFile(QDir(m_settings.spoolFolder).filePath(QStringLiteral("bdseq")));
  // A missing file starts at 255, so the first nextBdSeq() gives 0; text that cannot be read gives
  // 0 and then 1; a stored value is first taken modulo 256.
  m_bdSeq = bdSeqFile.open(QIODevice::ReadOnly) ? bdSeqFile.readAll().trimmed().toULongLong() % 256 : 255;
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      if (m_stop) break;
      // Waits only while there is no client; with one, loop() itself blocks for up to kLoopMs.
      if (!m_client) m_wake.wait_for(lock, std::chrono::milliseconds(kLoopMs), [this] { return m_stop; });
      if (m_stop) break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_client && now >= m_nextAttempt) attempt();
    if (m_client) {
      const QString ended = m_client->loop(kLoopMs);
      // A non-empty text means the connection is gone: the client is dropped and a retry is
      // planned.
      if (!ended.isEmpty()) disconnected(ended);
    }
    if (m_client && m_connecting && now - m_attemptStarted > kConnackWait)
      disconnected(QStringLiteral("брокер не ответил на подключение"));
    takeChanges();
    tryBirths();  // again after births or data that the library refused on a live connection
    replaySome();
    publishCounters();
  }
  sayGoodbye();
  // The client goes before keepUnconfirmed(), so no confirmation can arrive for a record that is
  // already spooled.
  m_client.reset();
  keepUnconfirmed();
  // A last take while send() refuses everything for lack of a client; the spool is closed only
  // after it.
  takeChanges();
  m_spool.reset();
}

std::uint64_t SparkplugPublisher::nextBdSeq() {
  // Wraps from 255 to 0. The new value is written before use, so a restart carries on from it; a
  // failed write is ignored, and the number is used anyway.
  m_bdSeq = (m_bdSeq + 1) % 256;
  QFile file(QDir(m_settings.spoolFolder).filePath(QStringLiteral("bdseq")));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::number(m_bdSeq));
  return m_bdSeq;
}

void SparkplugPublisher::attempt() {
  // Every attempt takes a new bdSeq, which the will here carries and which tryBirths() later puts
  // into NBIRTH.
  const std::uint64_t bdSeq = nextBdSeq();
  MosquittoClient::Handlers handlers;
  handlers.connected = [this](int code) { connected(code); };
  handlers.message = [this](const std::string& topic, const void* payload, int size) { message(topic, payload, size); };
  handlers.confirmed = [this](int messageId) { confirmed(messageId); };
  m_client = std::make_unique<MosquittoClient>(
      QStringLiteral("kvel:%1:%2").arg(m_settings.groupId, m_settings.edgeNodeId), std::move(handlers));
  QString problem = m_client->configure(m_settings);
  // The will is the NDEATH of this connection: the broker tells the hosts when it ends unasked.
  if (problem.isEmpty() && !m_client->setWill(m_session->nodeTopic(QStringLiteral("NDEATH")),
                                              encodeNodeDeath(bdSeq, m_clock.utcMSecsSinceEpoch()), 1, false))
    problem = QStringLiteral("завещание NDEATH не принято");
  // Connect only once TLS, user and will were all taken; the first problem found is the one
  // reported.
  if (problem.isEmpty()) problem = m_client->connect(m_settings);
  if (!problem.isEmpty()) {
    disconnected(problem);
    return;
  }
  // Only from here is an answer awaited; the run loop gives up after kConnackWait.
  m_connecting = true;
  m_attemptStarted = std::chrono::steady_clock::now();
}

void SparkplugPublisher::connected(int code) {
  m_connecting = false;
  if (code != 0) {
    // Refused: a wrong password or a client the broker does not allow. Said once, retried slower.
    m_connected = false;
    m_refusal = QStringLiteral("брокер отклонил подключение: %1").arg(MosquittoClient::refusalText(code));
    return;
  }
  m_connected = true;
  // A session that got through resets the pause, so a later refusal starts again at the first
  // retry step.
  m_backoff = std::chrono::milliseconds(0);
  m_lastProblem.clear();
  log(QStringLiteral("подключено к %1:%2 как %3/%4, bdSeq %5")
          .arg(m_settings.host)
          .arg(m_settings.port)
          .arg(m_settings.groupId, m_settings.edgeNodeId)
          .arg(m_bdSeq));
  m_client->subscribe(m_session->nodeTopic(QStringLiteral("NCMD")), 1);
  // Without a primary host the node treats the host as online and births at once; with one, births
  // wait for a STATE message that says online.
  m_hostOnline = m_settings.primaryHostId.isEmpty();
  if (!m_hostOnline) {
    m_client->subscribe(QStringLiteral("%1/STATE/%2").arg(sparkplug::kNamespace, m_settings.primaryHostId), 1);
    setStatus(QStringLiteral("MQTT: подключено, основной узел %1 не в сети").arg(m_settings.primaryHostId));
  }
  tryBirths();
}

void SparkplugPublisher::disconnected(const QString& reason) {
  const QString why = m_refusal.isEmpty() ? reason : m_refusal;
  const bool wasOnline = m_connected;
  m_refusal.clear();
  m_client.reset();
  // Runs after the client is gone, so the records moved to the spool can no longer be confirmed.
  keepUnconfirmed();
  m_connected = false;
  m_connecting = false;
  m_session->unborn();
  // A session that worked is tried again at once; failing attempts wait longer each time.
  const std::chrono::milliseconds doubled = m_backoff * 2;
  const std::chrono::milliseconds first = kFirstRetry, longest = kLongestRetry;
  // Failing attempts wait 1, 2, 4, … 32 s and then stay at 60 s; an attempt after a session that
  // had worked waits the first step, 1 s.
  m_backoff = wasOnline ? first : std::min(std::max(doubled, first), longest);
  m_nextAttempt = std::chrono::steady_clock::now() + m_backoff;
  // Each failure is said once, and again while the pause grows: a broker that stays away
  // leaves a few lines, not one a minute.
  const bool pauseGrew = m_backoff != m_lastBackoff;
  m_lastBackoff = m_backoff;
  if (why != m_lastProblem || pauseGrew)
    log(QStringLiteral("нет связи с %1:%2: %3; новая попытка через %4 с")
            .arg(m_settings.host)
            .arg(m_settings.port)
            .arg(why)
            .arg(m_backoff.count() / 1000));
  m_lastProblem = why;
  setStatus(QStringLiteral("MQTT: нет связи: %1").arg(why));
}

void SparkplugPublisher::message(const std::string& topic, const void* payload, int size) {
  const QString name = QString::fromStdString(topic);
  if (name == m_session->nodeTopic(QStringLiteral("NCMD"))) {
    // A request that arrives while not born is ignored; births come anyway once they are allowed.
    if (!asksForRebirth(payload, size) || !m_session->born()) return;
    log(QStringLiteral("узел просит новые рождения (Rebirth)"));
    m_session->unborn();
    tryBirths();
    return;
  }
  if (m_settings.primaryHostId.isEmpty() ||
      name != QStringLiteral("%1/STATE/%2").arg(sparkplug::kNamespace, m_settings.primaryHostId))
    return;
  const bool online = hostSaysOnline(QByteArray(static_cast<const char*>(payload), size));
  // A repeated STATE with the same value changes nothing.
  if (online == m_hostOnline) return;
  m_hostOnline = online;
  log(QStringLiteral("основной узел %1 %2")
          .arg(m_settings.primaryHostId, online ? QStringLiteral("в сети") : QStringLiteral("не в сети")));
  if (online) {
    tryBirths();
  } else {
    // Unborn, so births are sent again when the host comes back online.
    m_session->unborn();
    setStatus(QStringLiteral("MQTT: подключено, основной узел %1 не в сети").arg(m_settings.primaryHostId));
  }
}

void SparkplugPublisher::tryBirths() {
  // Before the first gauges are handed over there is nothing to be born, and kept data would
  // find no gauge to belong to.
  if (!m_connected || !m_hostOnline || m_session->born() || m_session->generation() == 0) return;
  // If births() fails the session stays unborn, and run() tries again on the next turn. Counters
  // start ten seconds after the births.
  if (!m_session->births(m_bdSeq, m_clock.utcMSecsSinceEpoch(), nodeCounters(), *this)) return;
  m_nextCounters = std::chrono::steady_clock::now() + kCountersEvery;
  log(QStringLiteral("рождения отправлены: NBIRTH и DBIRTH приборов: %1").arg(m_session->deviceCount()));
  setStatus(QStringLiteral("MQTT: подключено"));
}

void SparkplugPublisher::takeChanges() {
  std::deque<SparkplugTopology> topologies;
  {
    std::lock_guard lock(m_mutex);
    // Swapped out under the lock so that adoption and sending run without holding it.
    topologies.swap(m_topologies);
  }
  // The gauges are taken first: every change of an earlier run is then already in the feed.
  m_changes.clear();
  const std::uint64_t lost = m_feed.take(m_cursor, m_changes);
  // The feed lost changes before this take; the total is kept across the whole run.
  if (lost > 0) {
    m_lostFromFeed += lost;
    log(QStringLiteral("не успели взять изменений: %1, всего: %2").arg(lost).arg(m_lostFromFeed));
  }
  const auto adoptNext = [&] {
    m_session->adopt(std::move(topologies.front()), m_clock.utcMSecsSinceEpoch(), nodeCounters(), m_bdSeq, *this);
    topologies.pop_front();
    tryBirths();
  };
  for (const StoreChange& change : m_changes) {
    // Before each change, queued topologies of a generation up to the change's are adopted while
    // the session is behind it. Adoption stops once the session reaches the change's generation or
    // the next topology is newer than the change.
    while (!topologies.empty() && topologies.front().generation <= change.generation &&
           m_session->generation() < change.generation)
      adoptNext();
    m_session->apply(change, *this);
  }
  while (!topologies.empty()) adoptNext();
}

void SparkplugPublisher::replaySome() {
  const auto now = std::chrono::steady_clock::now();
  // Nothing is replayed while unborn, before the pace allows it, or without a spool.
  if (!m_spool || m_spool->empty() || !m_session->born() || now < m_nextReplay) return;
  QByteArray record;
  int sent = 0;
  for (; sent < kReplayPerTurn && m_spool->front(record); ++sent) {
    bool skipped = false;
    // A refused record stays at the front for a later turn; pop() comes only after the session
    // took it, so a crash in between sends it once more.
    if (!m_session->replay(record, m_clock.utcMSecsSinceEpoch(), *this, skipped)) break;
    m_spool->pop();
    ++(skipped ? m_skipped : m_replayed);
  }
  // Example: 20 records sent gives a 10 ms pause; none sent gives none.
  m_nextReplay = now + sent * std::chrono::microseconds(1000000 / kReplayPerSecond);
  m_waiting = m_spool->records();
  // The summary is logged once per drained backlog, and then the tallies start again.
  if (m_spool->empty() && m_replayed + m_skipped > 0) {
    // Skipped: kept for a gauge that an edit has removed since, or unreadable.
    log(QStringLiteral("очередь передана: исторических сообщений %1, пропущено %2").arg(m_replayed).arg(m_skipped));
    m_replayed = 0;
    m_skipped = 0;
  }
}

void SparkplugPublisher::publishCounters() {
  const auto now = std::chrono::steady_clock::now();
  if (!m_session->born() || now < m_nextCounters) return;
  m_nextCounters = now + kCountersEvery;
  m_session->counters(m_clock.utcMSecsSinceEpoch(), nodeCounters(), *this);
}

std::vector<NodeCounter> SparkplugPublisher::nodeCounters() const {
  std::vector<NodeCounter> counters;
  // Aliases run on across all lines, in the order lines() gives them.
  std::uint64_t alias = 1;
  for (const DiagnosedLine& line : m_lines.lines()) {
    // A line without diagnostics still gets its six counters, as zeros, so the aliases of later
    // lines do not shift.
    const LineDiagnostics d = m_lines.diagnostics(line.pointNumber).value_or(LineDiagnostics{});
    for (const LineCounter& counter : kLineCounters) {
      counters.push_back({QStringLiteral("%1/%2/%3").arg(diagnosticsText::Folder, line.pointName, *counter.name),
                          alias++, d.*counter.field});
    }
  }
  return counters;
}

void SparkplugPublisher::sayGoodbye() {
  // Only a connection that got through says goodbye.
  if (!m_client || !m_connected) return;
  // A clean disconnect leaves the will unsent: the hosts are told here instead.
  m_client->publish(m_session->nodeTopic(QStringLiteral("NDEATH")),
                    encodeNodeDeath(m_bdSeq, m_clock.utcMSecsSinceEpoch()), 1, false);
  // One loop turn to write the NDEATH, and one after disconnect() to write the disconnect request;
  // no confirmation is awaited.
  m_client->loop(kLoopMs);
  m_client->disconnect();
  m_client->loop(kLoopMs);
  m_connected = false;
  m_session->unborn();
  log(QStringLiteral("отключено от %1:%2").arg(m_settings.host).arg(m_settings.port));
}

void SparkplugPublisher::setStatus(const QString& text) {
  std::lock_guard lock(m_mutex);
  m_status.text = text;
  // Online means born, not just connected.
  m_status.online = m_session && m_session->born();
}

void SparkplugPublisher::log(const QString& line) const {
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("MQTT: ") + line);
}

// Births go at QoS 0 as Sparkplug has them; device data at QoS 1, held until the broker has
// it, so that what a broken connection swallows is sent again from the spool.
bool SparkplugPublisher::send(const QString& topic, const std::string& payload, const QByteArray& unconfirmed) {
  // False without a live connection; the caller decides what happens to the message.
  if (!m_client || !m_connected) return false;
  // An empty record means nothing is to be kept, so the message goes at QoS 0.
  if (unconfirmed.isEmpty()) return m_client->publish(topic, payload, 0, false);
  int messageId = 0;
  if (!m_client->publish(topic, payload, 1, false, &messageId)) return false;
  // Recorded before any confirmation can come, since confirmations arrive only in a later loop()
  // call.
  m_unconfirmed.emplace_back(messageId, unconfirmed);
  return true;
}

void SparkplugPublisher::confirmed(int messageId) {
  const auto at =
      std::find_if(m_unconfirmed.begin(), m_unconfirmed.end(), [&](const auto& m) { return m.first == messageId; });
  // Ids that are not in the list are ignored.
  if (at != m_unconfirmed.end()) m_unconfirmed.erase(at);
}

void SparkplugPublisher::keepUnconfirmed() {
  // Records go to the spool in the order they were sent.
  for (const auto& [messageId, record] : m_unconfirmed) keep(record);
  m_unconfirmed.clear();
}

void SparkplugPublisher::keep(const QByteArray& record) {
  if (!m_spool) {
    ++m_dropped;
    return;
  }
  // Logged only when the spool goes from empty to filling.
  if (m_spool->empty()) log(QStringLiteral("данные копятся в очереди до связи с брокером"));
  const std::int64_t dropped = m_spool->append(record);
  m_waiting = m_spool->records();
  if (dropped == 0) return;
  m_dropped += dropped;
  log(QStringLiteral("очередь полна (SPOOL_MB): отброшено старых сообщений %1, всего %2").arg(dropped).arg(m_dropped));
}

}  // namespace kvel
