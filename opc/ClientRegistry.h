#pragma once

#include "opc/OpcTypes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kvel {

class OpcClientCalls;

// One client's end of its connection, shared by the toolkit and the client's session object.
struct SessionChannel {
  SessionChannel(std::uint32_t sessionId, std::function<void()> wakeCall) : id(sessionId), wake(std::move(wakeCall)) {}

  const std::uint32_t id;
  const std::function<void()> wake;
  bool attached = true;  // guarded by the registry's mutex

  // Guarded by this mutex: the client takes while the toolkit adds.
  std::mutex mutex;
  std::deque<std::shared_ptr<const ItemBatch>> batches;
  std::uint64_t droppedBatches = 0;
  std::optional<QString> shutdownReason;
};

// The clients of one server: who is attached, what reaches them, and which of their calls are
// running, so that the server can close without a call still inside it. Shared with every
// session so that a session may outlive the server.
class ClientRegistry {
 public:
  explicit ClientRegistry(OpcClientCalls& server) : m_server(&server) {}
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // A client's call into the server; while one exists, close() waits. Empty when refused.
  class Call {
   public:
    Call() = default;
    Call(Call&& other) noexcept;
    Call& operator=(Call&&) = delete;
    ~Call();
    OpcClientCalls* server() const { return m_server; }
    explicit operator bool() const { return m_server != nullptr; }

   private:
    friend class ClientRegistry;
    Call(ClientRegistry* registry, OpcClientCalls* server) : m_registry(registry), m_server(server) {}
    ClientRegistry* m_registry = nullptr;
    OpcClientCalls* m_server = nullptr;
  };

  void setAccepting(bool accepting);
  bool isAccepting() const;
  void setQueueDepth(std::size_t depth);

  struct Admission {
    std::shared_ptr<SessionChannel> channel;  // null when refused
    Call call;                                // for the attach callback
  };
  Admission admit(std::function<void()> wake);
  Call enter(const SessionChannel& channel);
  // Detaches the channel; the call (for the detach callback) is empty when it was not attached.
  Call release(SessionChannel& channel);
  // The session is gone: nothing reaches the channel any more.
  void forget(const SessionChannel& channel);
  // Detaches every channel and answers their ids.
  std::vector<std::uint32_t> releaseAll();
  std::size_t attachedCount() const;
  bool isAttached(const SessionChannel& channel) const;

  void deliver(const std::shared_ptr<const ItemBatch>& batch);
  // Reaches every session still held, attached or released.
  void tellShutdown(const QString& reason);
  // Refuses every later call and waits for the running ones.
  void close();

 private:
  void leave();

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  OpcClientCalls* m_server;
  bool m_accepting = false;
  std::size_t m_queueDepth = GBServerOptions{}.queuedBatches;
  int m_runningCalls = 0;
  std::uint32_t m_nextId = 1;
  std::vector<std::shared_ptr<SessionChannel>> m_channels;
};

}  // namespace kvel
