#include "app/attach/ChannelNewestRows.h"

#include "app/attach/NewestRowsAnswers.h"
#include "remote/ChannelClient.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace kvel {

struct ChannelNewestRows::Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  std::optional<ItemOpenRows> rows;

  void finish(std::optional<ItemOpenRows> given) {
    const std::lock_guard lock(mutex);
    rows = std::move(given);
    answered = true;
    done.notify_all();
  }
};

struct ChannelNewestRows::Ask {
  std::shared_ptr<Pending> pending;
  QString fileName;
  QByteArray id;
};

ChannelNewestRows::ChannelNewestRows(channel::ChannelClient& client)
    : m_client(client), m_wake([this] { sendAsks(); }) {
  QObject::connect(&client, &channel::ChannelClient::newestRowsReceived, &m_relay,
                   [this](const channel::NewestRowsAnswer& answer) { receive(answer); });
  QObject::connect(&client, &channel::ChannelClient::lost, &m_relay, [this] { failAll(); });
}

ChannelNewestRows::~ChannelNewestRows() { stop(); }

void ChannelNewestRows::stop() {
  m_stopped = true;
  failAll();
}

// Exactness: the rows are the server's copy of its writer's table as of a commit, made before
// the answer left; the caller's statements that read the blocks run only after this returns,
// read committed, so they see every block that was committed when the copy was taken
// (NewestItemRows).
std::optional<ItemOpenRows> ChannelNewestRows::take(const QString& fileName, const QByteArray& id) const {
  if (!m_wake.works() || m_stopped || m_waitedInVain || QThread::currentThread() == m_wake.thread())
    return std::nullopt;
  auto pending = std::make_shared<Pending>();
  {
    const std::lock_guard lock(m_asksMutex);
    m_asks.push_back({pending, fileName, id});
  }
  m_wake.wake();
  std::unique_lock lock(pending->mutex);
  // A stop before the ask reached the client's thread finds no wait to end: the wait looks.
  const auto until = std::chrono::steady_clock::now() + kNewestRowsWait;
  while (!pending->answered) {
    if (m_stopped) return std::nullopt;
    if (std::chrono::steady_clock::now() >= until) {
      m_waitedInVain = true;
      return std::nullopt;
    }
    pending->done.wait_for(lock, std::chrono::milliseconds(50));
  }
  return std::move(pending->rows);
}

void ChannelNewestRows::sendAsks() const {
  std::vector<Ask> asks;
  {
    const std::lock_guard lock(m_asksMutex);
    asks.swap(m_asks);
  }
  for (const Ask& waiting : asks) ask(waiting.pending, waiting.fileName, waiting.id);
}

void ChannelNewestRows::ask(const std::shared_ptr<Pending>& pending, const QString& fileName,
                            const QByteArray& id) const {
  if (m_stopped || !m_client.connected() || m_client.hello().version < channel::kNewestRowsRevision) {
    pending->finish(std::nullopt);
    return;
  }
  m_pending[m_client.ask({0, fileName, {id}})] = pending;
}

void ChannelNewestRows::receive(const channel::NewestRowsAnswer& answer) const {
  m_waitedInVain = false;
  const auto found = m_pending.find(answer.requestId);
  if (found == m_pending.end()) return;
  const std::shared_ptr<Pending> pending = found->second;
  m_pending.erase(found);
  std::optional<ItemOpenRows> rows;
  if (answer.items.size() == 1) rows = openRowsOf(answer.items.front());
  if (rows) ++m_answered;
  pending->finish(std::move(rows));
}

void ChannelNewestRows::failAll() const {
  m_waitedInVain = false;
  for (auto& [id, pending] : m_pending) pending->finish(std::nullopt);
  m_pending.clear();
}

}  // namespace kvel
