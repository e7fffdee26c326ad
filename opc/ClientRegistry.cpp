/*
 * Tracks the sessions of one server and counts the client calls running in it, all under one
 * mutex. Every Call handed out by admit, enter or release adds one to m_runningCalls, and its
 * destructor takes it off again through leave. This lets close() clear the server pointer, detach
 * every channel and then block until no call is left inside. deliver queues each batch on the
 * attached channels and drops the oldest beyond the queue depth, while tellShutdown marks every
 * channel still held.
 */
#include "opc/ClientRegistry.h"

#include <algorithm>

namespace kvel {

// The moved-from Call is left with null pointers, so only one destructor calls leave for the
// single count that admit, enter or release added.
ClientRegistry::Call::Call(Call&& other) noexcept
    : m_registry(std::exchange(other.m_registry, nullptr)), m_server(std::exchange(other.m_server, nullptr)) {}

ClientRegistry::Call::~Call() {
  if (m_registry) m_registry->leave();
}

void ClientRegistry::leave() {
  std::lock_guard lock(m_mutex);
  // Only the last call to end wakes close(), which waits on m_idle for the count to reach zero.
  if (--m_runningCalls == 0) m_idle.notify_all();
}

void ClientRegistry::setAccepting(bool accepting) {
  std::lock_guard lock(m_mutex);
  // Once close() has cleared m_server, setAccepting(true) leaves accepting false, so no client can
  // be admitted after closing.
  m_accepting = accepting && m_server;
}

bool ClientRegistry::isAccepting() const {
  std::lock_guard lock(m_mutex);
  return m_accepting;
}

void ClientRegistry::setQueueDepth(std::size_t depth) {
  std::lock_guard lock(m_mutex);
  // A depth of 0 is raised to 1, so deliver always keeps at least the newest batch.
  m_queueDepth = std::max<std::size_t>(depth, 1);
}

ClientRegistry::Admission ClientRegistry::admit(std::function<void()> wake) {
  std::lock_guard lock(m_mutex);
  // A refusal returns an Admission with a null channel and an empty Call, and leaves the running
  // count unchanged.
  if (!m_accepting) return {};
  auto channel = std::make_shared<SessionChannel>(m_nextId++, std::move(wake));
  m_channels.push_back(channel);
  ++m_runningCalls;
  return Admission{std::move(channel), Call(this, m_server)};
}

ClientRegistry::Call ClientRegistry::enter(const SessionChannel& channel) {
  std::lock_guard lock(m_mutex);
  // The count goes up under the same lock that close() takes, so no call can start after close()
  // has cleared the server.
  if (!m_server || !channel.attached) return {};
  ++m_runningCalls;
  return Call(this, m_server);
}

ClientRegistry::Call ClientRegistry::release(SessionChannel& channel) {
  std::lock_guard lock(m_mutex);
  if (!m_server || !channel.attached) return {};
  // Clearing attached here makes a second release of the same channel return an empty Call, so the
  // detach callback runs once for it.
  channel.attached = false;
  ++m_runningCalls;
  return Call(this, m_server);
}

void ClientRegistry::forget(const SessionChannel& channel) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_channels, [&](const auto& held) { return held.get() == &channel; });
}

std::vector<std::uint32_t> ClientRegistry::releaseAll() {
  std::lock_guard lock(m_mutex);
  std::vector<std::uint32_t> released;
  for (const auto& channel : m_channels) {
    // Channels that are already detached are skipped, so each id is returned by at most one
    // releaseAll or release.
    if (!channel->attached) continue;
    channel->attached = false;
    released.push_back(channel->id);
  }
  return released;
}

std::size_t ClientRegistry::attachedCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::size_t>(
      std::count_if(m_channels.begin(), m_channels.end(), [](const auto& channel) { return channel->attached; }));
}

bool ClientRegistry::isAttached(const SessionChannel& channel) const {
  std::lock_guard lock(m_mutex);
  return channel.attached;
}

// Wake-ups run under the registry's lock, so none reaches a session after its detach returned.
void ClientRegistry::deliver(const std::shared_ptr<const ItemBatch>& batch) {
  std::lock_guard lock(m_mutex);
  for (const auto& channel : m_channels) {
    if (!channel->attached) continue;
    {
      std::lock_guard channelLock(channel->mutex);
      channel->batches.push_back(batch);
      // With depth 2, a third queued batch makes the size 3, so the oldest is dropped and
      // droppedBatches becomes 1.
      if (channel->batches.size() > m_queueDepth) {
        channel->batches.pop_front();
        ++channel->droppedBatches;
      }
    }
    if (channel->wake) channel->wake();
  }
}

void ClientRegistry::tellShutdown(const QString& reason) {
  std::lock_guard lock(m_mutex);
  for (const auto& channel : m_channels) {
    {
      std::lock_guard channelLock(channel->mutex);
      channel->shutdownReason = reason;
    }
    if (channel->wake) channel->wake();
  }
}

void ClientRegistry::close() {
  std::unique_lock lock(m_mutex);
  m_server = nullptr;
  m_accepting = false;
  // Channels are detached here without reporting their ids, so no detach callback runs for them.
  for (const auto& channel : m_channels) channel->attached = false;
  m_idle.wait(lock, [this] { return m_runningCalls == 0; });
}

}  // namespace kvel
