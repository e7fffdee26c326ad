/*
 * Forwards each client request to the server through the registry. Every call first asks the
 * registry for a Call on this session's channel. When that yields nothing, the session is not
 * attached, and the answer is empty, nothing or false without reaching the server. Queued batches,
 * the dropped count and the shutdown reason are read from the shared channel under its mutex, so
 * they stay readable after the session is released.
 */
#include "opc/OpcClientSession.h"

#include "opc/ClientRegistry.h"
#include "opc/OpcClientCalls.h"

namespace kvel {

OpcClientSession::OpcClientSession(std::shared_ptr<ClientRegistry> registry, std::shared_ptr<SessionChannel> channel)
    : m_registry(std::move(registry)), m_channel(std::move(channel)) {}

// Detaching first lets the server hear of the client before the registry forgets its channel.
OpcClientSession::~OpcClientSession() {
  detach();
  m_registry->forget(*m_channel);
}

std::uint32_t OpcClientSession::id() const { return m_channel->id; }

bool OpcClientSession::isAttached() const { return m_registry->isAttached(*m_channel); }

void OpcClientSession::detach() {
  // Uses release rather than enter; the server is told of the detach only when the registry hands
  // back a call for it.
  if (ClientRegistry::Call call = m_registry->release(*m_channel)) call.server()->detachForClient(m_channel->id);
}

std::vector<ItemInfo> OpcClientSession::browse() {
  if (ClientRegistry::Call call = m_registry->enter(*m_channel)) return call.server()->browseForClient();
  return {};
}

std::optional<std::vector<ItemReading>> OpcClientSession::read(std::span<const ItemHandle> handles, ReadMode mode) {
  if (ClientRegistry::Call call = m_registry->enter(*m_channel)) return call.server()->readForClient(handles, mode);
  return std::nullopt;
}

std::vector<std::uint32_t> OpcClientSession::locales() {
  if (ClientRegistry::Call call = m_registry->enter(*m_channel)) return call.server()->localesForClient();
  return {};
}

bool OpcClientSession::lockServer(bool lock) {
  ClientRegistry::Call call = m_registry->enter(*m_channel);
  if (!call) return false;
  call.server()->lockForClient(lock);
  return true;
}

std::optional<GBServerOptions> OpcClientSession::serverOptions() {
  if (ClientRegistry::Call call = m_registry->enter(*m_channel)) return call.server()->optionsForClient();
  return std::nullopt;
}

std::vector<std::shared_ptr<const ItemBatch>> OpcClientSession::takeBatches() {
  // Copies the queue out and clears it under one lock, so a batch arriving meanwhile is either
  // taken now or kept for the next call.
  std::lock_guard lock(m_channel->mutex);
  std::vector<std::shared_ptr<const ItemBatch>> taken(m_channel->batches.begin(), m_channel->batches.end());
  m_channel->batches.clear();
  return taken;
}

std::uint64_t OpcClientSession::droppedBatches() const {
  std::lock_guard lock(m_channel->mutex);
  return m_channel->droppedBatches;
}

std::optional<QString> OpcClientSession::shutdownReason() const {
  std::lock_guard lock(m_channel->mutex);
  return m_channel->shutdownReason;
}

}  // namespace kvel
