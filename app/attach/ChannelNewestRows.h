#pragma once

#include "archive/NewestItemRows.h"
#include "core/ThreadWake.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kvel {

namespace channel {
class ChannelClient;
struct NewestRowsAnswer;
}  // namespace channel

// How long a chart's read waits for the server before it reads VALS: far under what VALS costs
// for one item at full capacity (about 2 s), far over an answer's way on a busy server.
inline constexpr std::chrono::milliseconds kNewestRowsWait{1000};

// The server's newest rows for the charts of a window attached from another process: asked over
// the channel by the charts' reader threads, sent and received on the client's thread. An item
// is read from VALS when the server's greeting says it does not answer (an older server), the
// channel is down, or the answer does not come in kNewestRowsWait; after such a wait no read
// waits again until the late answer has come, so a stopped server costs one wait, not one an
// item.
class ChannelNewestRows final : public NewestRowsSource {
 public:
  // Made on the client's thread.
  explicit ChannelNewestRows(channel::ChannelClient& client);
  ~ChannelNewestRows() override;

  // From any thread but the client's, which must be free to answer: nothing on it.
  std::optional<ItemOpenRows> take(const QString& fileName, const QByteArray& id) const override;
  // Ends every wait and asks no more (the window closes); on the client's thread.
  void stop();
  // Items the server answered (tests).
  int answered() const { return m_answered; }

 private:
  struct Pending;
  struct Ask;
  // On the client's thread.
  void sendAsks() const;
  void ask(const std::shared_ptr<Pending>& pending, const QString& fileName, const QByteArray& id) const;
  void receive(const channel::NewestRowsAnswer& answer) const;
  void failAll() const;

  channel::ChannelClient& m_client;
  mutable std::mutex m_asksMutex;
  mutable std::vector<Ask> m_asks;
  mutable std::unordered_map<quint32, std::shared_ptr<Pending>> m_pending;  // on the client's thread
  std::atomic<bool> m_stopped{false};
  mutable std::atomic<bool> m_waitedInVain{false};
  mutable std::atomic<int> m_answered{0};
  // The readers' asks wait in m_asks until m_wake runs them on the client's thread; the
  // answers' connections live on m_relay there: none is run once it is gone.
  ThreadWake m_wake;
  QObject m_relay;
};

}  // namespace kvel
