/*
 * Runs the server side of OPC UA: it admits and limits connections, dispatches each decoded
 * request to its service after checking the session, and owns the sessions, the item value cache
 * and the delayed answers. Bytes reach a channel through receive(), and the channel calls
 * handleRequest(). A service answers through the body it returns, or, when that is empty, later
 * through sendLater(), answerAt() or Publish. tick() drives everything timed in a fixed order:
 * channel expiry, session expiry, delayed answers, history answers, item batches and changes, then
 * publishing. Item nodes are built once, with the toolkit client of the first session created.
 */
#include "opc/ua/services/UaServer.h"

#include "opc/ua/address/UaDiagnosticNodes.h"
#include "opc/ua/address/UaItemNodes.h"
#include "opc/ua/address/UaItemValue.h"
#include "opc/ua/address/UaServerModelNodes.h"
#include "opc/ua/address/UaStandardNodes.h"
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/history/UaHistoryNodes.h"
#include "opc/ua/security/UaUserStore.h"
#include "opc/ua/services/UaHistory.h"
#include "opc/ua/services/UaServiceTable.h"

#include <QRandomGenerator>

#include <cmath>

namespace kvel::ua {

namespace {
// The session id's opaque bytes, made in createSession, read as Latin-1 for the log.
QString sessionName(const UaSession& session) { return QString::fromLatin1(session.sessionId.bytes); }

QString statusText(std::uint32_t code) {
  // Always eight upper-case hex digits, so 0x1F becomes 0x0000001F.
  return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QByteArray randomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  // Drawn from the system generator; these bytes become the authentication token that keys
  // m_sessions.
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return bytes;
}
}  // namespace

UaBinaryWriter UaServiceCall::respond(std::uint32_t responseTypeId) const {
  UaBinaryWriter writer;
  // Every response started here is Good; faults go through serviceFault in handleRequest instead.
  writeResponseStart(writer, responseTypeId, header.requestHandle, status::Good, now());
  return writer;
}

UaServer::UaServer(GBClassFactory& toolkit, const Clock& clock, LogSink& log, UaServerLimits limits,
                   QString endpointUrl)
    : m_toolkit(toolkit), m_clock(clock), m_log(log), m_limits(limits), m_endpointUrl(std::move(endpointUrl)) {
  m_state.startTime = wallNow();
  addStandardNodes(m_space, m_state, m_clock);
  addServerModelNodes(m_space, m_limits);
}

UaServer::~UaServer() = default;

void UaServer::enableHistory(UaHistorySettings settings) {
  // buildItemNodes asks whether m_history exists when the first session is created, so this has to
  // run before then for item nodes to offer history.
  m_history = std::make_unique<UaHistory>(std::move(settings), m_limits.maxHistoryContinuationPointsPerSession, m_log);
  addHistoryCapabilities(m_space, kMaxHistoryValues);
}

UaSession* UaServer::sessionOf(const NodeId& authenticationToken) {
  const auto found = m_sessions.find(authenticationToken);
  return found == m_sessions.end() ? nullptr : found->second.get();
}

void UaServer::sendLater(std::uint32_t channelId, std::uint32_t requestId, std::uint32_t requestHandle,
                         const QByteArray& body) {
  const auto channel = m_channels.find(channelId);
  // A channel closed meanwhile gets nothing, and the answer is dropped.
  if (channel != m_channels.end()) send(*channel->second.channel, requestId, requestHandle, body);
}

std::uint32_t UaServer::openConnection(UaChannelOutput& output, const QString& peer) {
  // A refused peer gets a TCP error message, the connection is closed, and 0 is returned.
  if (!makeRoom(peer)) {
    output.send(UaSecureChannel::errorMessage(status::BadTcpNotEnoughResources));
    output.close();
    return 0;
  }
  // Once a peer is admitted, a later refusal is logged again.
  m_refusedPeers.erase(peer);
  // Ids start at 1, so 0 is left to mark a refused connection.
  const std::uint32_t id = ++m_lastChannelId;
  Connection& connection = m_channels[id];
  connection.channel =
      std::make_unique<UaSecureChannel>(id, output, *this, m_limits.transport, monotonicMs(), m_security);
  connection.peer = peer;
  return id;
}

bool UaServer::makeRoom(const QString& peer) {
  const auto fromPeer = static_cast<std::size_t>(std::count_if(
      m_channels.begin(), m_channels.end(), [&peer](const auto& entry) { return entry.second.peer == peer; }));
  // With maxChannelsPerPeer 4, a fifth connection from one address finds peerFull and may only
  // displace that address's own channels. When only the total is reached, any peer's channel may
  // go.
  const bool peerFull = fromPeer >= m_limits.maxChannelsPerPeer;
  if (!peerFull && m_channels.size() < m_limits.maxChannels) return true;
  const QString* scope = peerFull ? &peer : nullptr;
  // The first choice is the oldest channel whose handshake never finished. The second is the
  // oldest None channel holding no activated session.
  const auto unopened = [](std::uint32_t, const UaSecureChannel& channel) { return !channel.isOpen(); };
  // A None channel costs nothing to open: without an activated session it holds no one's work.
  const auto bare = [this](std::uint32_t id, const UaSecureChannel& channel) {
    return !channel.security() && !holdsActivatedSession(id);
  };
  if (dropOldest(scope, unopened) || dropOldest(scope, bare)) return true;
  // A peer that keeps trying is told about once, not once per attempt.
  if (m_refusedPeers.insert(peer).second)
    log(QStringLiteral("OPC UA: соединение с %1 отклонено: предел соединений%2 (%3) занят открытыми каналами")
            .arg(peer, peerFull ? QStringLiteral(" с одного адреса") : QString())
            .arg(peerFull ? m_limits.maxChannelsPerPeer : m_limits.maxChannels));
  return false;
}

bool UaServer::dropOldest(const QString* peer,
                          const std::function<bool(std::uint32_t, const UaSecureChannel&)>& expendable) {
  // Channel ids grow, so the map's order is the order of arrival.
  for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
    // With a scope, only that peer's channels are candidates.
    if ((peer && it->second.peer != *peer) || !expendable(it->first, *it->second.channel)) continue;
    // The channel is failed with BadTcpNotEnoughResources before its entry is erased.
    it->second.channel->fail(status::BadTcpNotEnoughResources, QStringLiteral("Connection limit reached"));
    eraseConnection(it);
    return true;
  }
  return false;
}

void UaServer::eraseConnection(Connections::iterator it) {
  const std::uint32_t connection = it->first;
  m_channels.erase(it);
  // A session never activated belongs to its channel alone.
  std::erase_if(m_sessions, [connection](const auto& entry) {
    return !entry.second->activated && entry.second->channelId == connection;
  });
  // Activated sessions outlive the channel, since ActivateSession may move them to another one.
  // Their Publish requests from this channel are dropped, because no answer could reach it.
  for (auto& [token, session] : m_sessions) {
    auto& queue = session->publishRequests;
    std::erase_if(queue, [connection](const UaPendingPublish& p) { return p.channelId == connection; });
  }
}

bool UaServer::holdsActivatedSession(std::uint32_t channelId) const {
  return std::any_of(m_sessions.begin(), m_sessions.end(), [channelId](const auto& entry) {
    return entry.second->activated && entry.second->channelId == channelId;
  });
}

QString UaServer::peerOf(std::uint32_t channelId) const {
  const auto it = m_channels.find(channelId);
  return it == m_channels.end() ? QString() : it->second.peer;
}

void UaServer::log(const QString& line) {
  if (m_log.isOn()) m_log.writeLine(line);
}

void UaServer::channelOpened(UaSecureChannel& channel) {
  const auto it = m_channels.find(channel.id());
  // opened lets connectionClosed log an end only for channels whose opening was logged.
  if (it != m_channels.end()) it->second.opened = true;
  log(QStringLiteral("OPC UA: канал %1 открыт: %2, политика %3, режим %4")
          .arg(channel.id())
          .arg(peerOf(channel.id()), channel.securityPolicyUri(), channel.securityModeName()));
}

void UaServer::channelFailed(UaSecureChannel& channel, std::uint32_t status, const QString& reason) {
  const auto it = m_channels.find(channel.id());
  // endLogged keeps connectionClosed from logging a second line for the same end.
  if (it != m_channels.end()) it->second.endLogged = true;
  log(QStringLiteral("OPC UA: канал %1 (%2) закрыт из-за ошибки %3: %4")
          .arg(channel.id())
          .arg(peerOf(channel.id()), statusText(status), reason));
}

void UaServer::receive(std::uint32_t connection, const QByteArray& bytes) {
  const auto it = m_channels.find(connection);
  // Bytes for a connection already erased are ignored.
  if (it != m_channels.end()) it->second.channel->receive(bytes, instant());
}

void UaServer::connectionClosed(std::uint32_t connection) {
  const auto it = m_channels.find(connection);
  if (it == m_channels.end()) return;
  if (it->second.opened && !it->second.endLogged)
    log(QStringLiteral("OPC UA: канал %1 закрыт: %2").arg(connection).arg(it->second.peer));
  eraseConnection(it);
}

void UaServer::handleRequest(UaSecureChannel& channel, std::uint32_t requestId, const QByteArray& body) {
  UaBinaryReader reader(body, DecodeLimits{});
  NodeId typeId;
  RequestHeader header;
  // Only the type id and the header are read here; the service reads the rest from the same
  // reader.
  try {
    typeId = reader.readNodeId();
    header = readRequestHeader(reader);
  } catch (const DecodeError& error) {
    // The chunks were sound, so the channel is: only this request is lost, and answered so.
    send(channel, requestId, 0, serviceFault(0, error.status(), wallNow()));
    return;
  }
  UaServiceCall call{*this, channel, requestId, header, reader, nullptr, instant()};
  const UaServiceEntry* entry = findService(typeId);
  std::uint32_t fault = status::BadServiceUnsupported;
  if (entry) {
    fault = status::Good;
    // The session checks run in order. The token must name a session, and the session must be
    // activated where the service needs it. It must be on the channel it was activated on, except
    // that ActivateSession may come from another channel. Its user must be unchanged in the users
    // file.
    if (entry->needsSession) {
      const auto found = m_sessions.find(header.authenticationToken);
      if (found == m_sessions.end())
        fault = status::BadSessionIdInvalid;
      else if (entry->needsActivation && !found->second->activated)
        fault = status::BadSessionNotActivated;
      else if (found->second->activated && found->second->channelId != channel.id() &&
               entry->requestTypeId != id::ActivateSessionRequest)
        fault = status::BadSecureChannelIdInvalid;
      else if (!userStillHolds(*found->second)) {
        // The users file is compared only here, so a removed or changed user ends the session at
        // its next request.
        log(QStringLiteral("OPC UA: сеанс %1 закрыт: пользователь «%2» удалён или изменён в файле пользователей")
                .arg(sessionName(*found->second), found->second->userName));
        m_sessions.erase(found);
        fault = status::BadSessionClosed;
      } else
        call.session = found->second.get();
    }
  }
  if (fault == status::Good) {
    try {
      // Any request that passes the checks keeps the session alive, even if the service then
      // fails.
      if (call.session) call.session->lastUsedMs = call.at.monotonicMs;
      const QByteArray response = entry->service(call);
      // An empty body means the service answers later or not at all, as history reads and delayed
      // answers do.
      if (!response.isEmpty()) send(channel, requestId, header.requestHandle, response);
      return;
    } catch (const ServiceError& error) {
      fault = error.status;
    } catch (const DecodeError& error) {
      // Services decode a request whole before they change anything.
      fault = error.status();
    }
  }
  // Every failure path ends here with a ServiceFault carrying the request's handle.
  send(channel, requestId, header.requestHandle, serviceFault(header.requestHandle, fault, call.now()));
}

void UaServer::send(UaSecureChannel& channel, std::uint32_t requestId, std::uint32_t requestHandle,
                    const QByteArray& body) {
  // A response too large for the channel is replaced by a small fault, so the request still gets
  // an answer.
  if (!channel.sendResponse(requestId, body))
    channel.sendResponse(requestId, serviceFault(requestHandle, status::BadResponseTooLarge, wallNow()));
}

UaSession* UaServer::createSession(std::uint32_t channelId, double requestedTimeoutMs, std::uint32_t& status) {
  status = status::Good;
  if (isShutDown()) {
    status = status::BadShutdown;
    return nullptr;
  }
  const QString peer = peerOf(channelId);
  const auto count = [this](const auto& belongs) {
    return static_cast<std::size_t>(std::count_if(m_sessions.begin(), m_sessions.end(),
                                                  [&belongs](const auto& entry) { return belongs(*entry.second); }));
  };
  // The per-channel limit is hard. The per-peer and total limits can make room by dropping the
  // oldest session never activated, of that peer or of anyone. Because && short-circuits, a
  // session is dropped only when a limit is reached and the checks before it passed.
  const bool room =
      count([channelId](const UaSession& s) { return s.channelId == channelId; }) < m_limits.maxSessionsPerChannel &&
      (count([&peer](const UaSession& s) { return s.peer == peer; }) < m_limits.maxSessionsPerPeer ||
       dropOldestPending(&peer)) &&
      (m_sessions.size() < m_limits.maxSessions || dropOldestPending(nullptr));
  if (!room) {
    status = status::BadTooManySessions;
    return nullptr;
  }
  // Each session gets its own toolkit client; if none can be attached, no session is made.
  auto toolkit = m_toolkit.attachClient();
  if (!toolkit) {
    status = status::BadResourceUnavailable;
    return nullptr;
  }
  // The first session's client browses the items once for everybody.
  if (!m_itemNodesBuilt) buildItemNodes(*toolkit);
  auto session = std::make_unique<UaSession>();
  session->sessionId =
      NodeId{kItemNamespace, NodeId::Kind::Opaque, 0, "session-" + QByteArray::number(++m_lastSessionNumber)};
  // The token is 32 random opaque bytes in namespace 0 and is the key of m_sessions.
  session->authenticationToken = NodeId{0, NodeId::Kind::Opaque, 0, randomBytes(32)};
  session->channelId = channelId;
  // A non-finite request (NaN, infinity) gets the maximum. Others are clamped, so a request of 0
  // gets minSessionTimeoutMs.
  session->timeoutMs = std::isfinite(requestedTimeoutMs)
                           ? std::clamp(requestedTimeoutMs, m_limits.minSessionTimeoutMs, m_limits.maxSessionTimeoutMs)
                           : m_limits.maxSessionTimeoutMs;
  session->peer = peer;
  // lastUsedMs starts at creation, so a session that is never used still expires.
  session->createdMs = session->lastUsedMs = monotonicMs();
  session->toolkit = std::move(toolkit);
  UaSession* raw = session.get();
  m_sessions.emplace(raw->authenticationToken, std::move(session));
  return raw;
}

void UaServer::buildItemNodes(OpcClientSession& toolkit) {
  // The browsed items give the address space its item nodes, the history its archive ids and the
  // cache its first values.
  const std::vector<ItemInfo> items = toolkit.browse();
  addItemNodes(m_space, items, m_history != nullptr);
  if (m_history) m_history->addItems(items);
  if (m_diagnostics) addDiagnosticNodes(m_space, *m_diagnostics);
  for (const ItemInfo& item : items) {
    m_itemValues[item.handle] = itemDataValue(item.value, item.quality, item.timestamp);
    // The map from number to handle lets takeItemChanges, whose updates name items by number, find
    // the handle.
    m_itemHandles[item.number] = item.handle;
  }
  m_itemNodesBuilt = true;
}

bool UaServer::dropOldestPending(const QString* peer) {
  auto oldest = m_sessions.end();
  for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
    const UaSession& session = *it->second;
    // Activated sessions are never displaced; among the rest, the one with the earliest createdMs
    // goes.
    if (session.activated || (peer && session.peer != *peer)) continue;
    if (oldest == m_sessions.end() || session.createdMs < oldest->second->createdMs) oldest = it;
  }
  if (oldest == m_sessions.end()) return false;
  m_sessions.erase(oldest);
  return true;
}

bool UaServer::userStillHolds(const UaSession& session) const {
  // Sessions not yet activated, anonymous ones, and servers without a user store have nothing to
  // compare.
  if (!session.activated || session.userName.isEmpty() || !m_security || !m_security->users) return true;
  // hashOf gives the file's current line. A removed user gives an empty one and a new password
  // another hash, and either differs from the hash kept at activation.
  return m_security->users->hashOf(session.userName) == session.userHash;
}

QByteArray UaServer::answerAt(std::int64_t atMs, const UaServiceCall& call, const QByteArray& body) {
  // A due time already reached sends the body at once. Otherwise the body is queued by due time,
  // and the empty result tells handleRequest to send nothing now.
  if (atMs <= call.at.monotonicMs) return body;
  m_delayedAnswers.emplace(atMs, DelayedAnswer{call.channel.id(), call.requestId, call.header.requestHandle, body});
  return {};
}

void UaServer::sendDelayedAnswers() {
  const std::int64_t now = monotonicMs();
  // The queue is ordered by due time, so the loop stops at the first answer not yet due.
  while (!m_delayedAnswers.empty() && m_delayedAnswers.begin()->first <= now) {
    const DelayedAnswer answer = std::move(m_delayedAnswers.begin()->second);
    m_delayedAnswers.erase(m_delayedAnswers.begin());
    // sendLater skips answers whose channel has closed meanwhile.
    sendLater(answer.channelId, answer.requestId, answer.requestHandle, answer.body);
  }
}

void UaServer::closeSession(const NodeId& authenticationToken) {
  const auto it = m_sessions.find(authenticationToken);
  if (it == m_sessions.end()) return;
  log(QStringLiteral("OPC UA: сеанс %1 закрыт клиентом").arg(sessionName(*it->second)));
  m_sessions.erase(it);
}

void UaServer::sessionActivated(const UaSession& session, const QString& userName) {
  const QString who = userName.isEmpty() ? QStringLiteral("анонимно") : QStringLiteral("пользователь %1").arg(userName);
  log(QStringLiteral("OPC UA: сеанс %1 активирован на канале %2 (%3): %4")
          .arg(sessionName(session))
          .arg(session.channelId)
          .arg(m_channels.contains(session.channelId) ? m_channels.at(session.channelId).peer : QString(), who));
}

DataValue UaServer::itemValue(ItemHandle item) const {
  const auto it = m_itemValues.find(item);
  // An item not yet seen in a browse or update reports BadWaitingForInitialData.
  return it == m_itemValues.end() ? DataValue{std::nullopt, status::BadWaitingForInitialData, {}, {}} : it->second;
}

std::vector<DataValue> UaServer::read(UaSession& session, const std::vector<std::pair<NodeId, std::uint32_t>>& nodes) {
  std::vector<DataValue> out(nodes.size());
  std::vector<ItemHandle> handles;
  std::vector<std::size_t> itemPositions;
  // Value attributes of item nodes are gathered so the toolkit is asked once for all of them;
  // every other attribute comes from the address space.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const UaNode* node = m_space.find(nodes[i].first);
    if (!node)
      out[i].status = status::BadNodeIdUnknown;
    else if (node->item != 0 && nodes[i].second == static_cast<std::uint32_t>(AttributeId::Value)) {
      handles.push_back(node->item);
      itemPositions.push_back(i);
    } else {
      out[i] = m_space.readAttribute(*node, nodes[i].second);
    }
  }
  if (handles.empty()) return out;
  // itemPositions lines the k-th reading up with its place in out. Empty readings mean the toolkit
  // could not answer, and every item position then gets BadShutdown or BadResourceUnavailable.
  const auto readings = session.toolkit->read(handles, ReadMode::ThroughItems);
  for (std::size_t k = 0; k < handles.size(); ++k) {
    DataValue& value = out[itemPositions[k]];
    if (!readings)
      value = DataValue{std::nullopt, isShutDown() ? status::BadShutdown : status::BadResourceUnavailable, {}, {}};
    else if ((*readings)[k].error != GBResult::Ok)
      value.status = status::BadNodeIdUnknown;
    else
      value = itemDataValue((*readings)[k].value, (*readings)[k].quality, (*readings)[k].timestamp);
  }
  return out;
}

void UaServer::takeBatches(UaSession& session) {
  if (!isShutDown()) {
    // The toolkit's shutdown reason is acted on once the server runs; shutdown() also ignores
    // repeats.
    if (const auto reason = session.toolkit->shutdownReason()) shutdown(*reason);
  }
  for (const auto& batch : session.toolkit->takeBatches()) {
    // Batch updates refresh the shared cache but are offered only to this session's subscriptions,
    // the batch having come from this session's client.
    for (const ItemUpdate& update : batch->updates) {
      const DataValue value = itemDataValue(update.value, update.quality, update.timestamp);
      m_itemValues[update.handle] = value;
      for (auto& [id, subscription] : session.subscriptions) subscription->offerItemValue(update.handle, value);
    }
  }
}

// After the batches of the same tick: a change is never older than a batch already queued.
void UaServer::takeItemChanges() {
  // Nothing runs before the item nodes exist, since numbers map to handles only after
  // buildItemNodes.
  if (!m_itemChanges || !m_itemNodesBuilt) return;
  // The member buffer is reused across ticks, so it is emptied before it is refilled.
  m_itemUpdates.clear();
  m_itemChanges->takeItemUpdates(m_itemUpdates);
  for (const ItemUpdate& update : m_itemUpdates) {
    const auto handle = m_itemHandles.find(update.number);
    // Updates for numbers never browsed are skipped.
    if (handle != m_itemHandles.end())
      offerItemValue(handle->second, itemDataValue(update.value, update.quality, update.timestamp));
  }
}

void UaServer::offerItemValue(ItemHandle handle, const DataValue& value) {
  // Unlike batches, changes reach every session's subscriptions.
  m_itemValues[handle] = value;
  for (auto& [token, session] : m_sessions)
    for (auto& [id, subscription] : session->subscriptions) subscription->offerItemValue(handle, value);
}

void UaServer::tick() {
  const std::int64_t now = monotonicMs();
  for (auto it = m_channels.begin(); it != m_channels.end(); ++it) it->second.channel->expire(now);
  expireSessions();
  sendDelayedAnswers();
  if (m_history) m_history->tick(*this);
  // Batches and item changes come before publishing, so this tick's publish sees the newest
  // values.
  for (auto& [token, session] : m_sessions) takeBatches(*session);
  takeItemChanges();
  for (auto& [token, session] : m_sessions) publish(*session, false);
}

void UaServer::answerHistory() {
  // Answers finished history reads without running the rest of tick().
  if (m_history) m_history->tick(*this);
}

void UaServer::expireSessions() {
  const std::int64_t now = monotonicMs();
  const std::size_t before = m_sessions.size();
  // Sessions never activated within activationTimeoutMs go first, counted for a single log line.
  std::erase_if(m_sessions, [this, now](const auto& entry) {
    return !entry.second->activated && now - entry.second->createdMs > m_limits.activationTimeoutMs;
  });
  // One line for all of them: a flood of CreateSession must not flood the log too.
  if (m_sessions.size() < before)
    log(QStringLiteral("OPC UA: сеансов закрыто без ActivateSession за %1 мс: %2")
            .arg(m_limits.activationTimeoutMs)
            .arg(before - m_sessions.size()));
  // Then any session idle longer than its own timeout since its last request is closed, with one
  // line each.
  std::erase_if(m_sessions, [this, now](const auto& entry) {
    const bool expired = now - entry.second->lastUsedMs > static_cast<std::int64_t>(entry.second->timeoutMs);
    if (expired)
      log(QStringLiteral("OPC UA: сеанс %1 закрыт: клиент молчал дольше срока сеанса").arg(sessionName(*entry.second)));
    return expired;
  });
}

void UaServer::publish(UaSession& session, bool urgent) {
  const std::int64_t now = monotonicMs();
  auto& queue = session.publishRequests;
  // Requests that waited past their time-out are answered so.
  while (!queue.empty() && queue.front().deadlineMs != 0 && now > queue.front().deadlineMs) {
    const UaPendingPublish request = queue.front();
    queue.pop_front();
    const auto channel = m_channels.find(request.channelId);
    if (channel != m_channels.end())
      send(*channel->second.channel, request.requestId, request.requestHandle,
           serviceFault(request.requestHandle, status::BadTimeout, wallNow()));
  }
  // Sampling goes through read(), so item values come from the toolkit and other attributes from
  // the address space, each stamped with the server time.
  const auto sampler = [this, &session](const UaMonitoredItem& item) {
    DataValue value = read(session, {{item.node, item.attributeId}}).front();
    value.serverTimestamp = wallNow();
    return value;
  };
  for (auto& [id, subscription] : session.subscriptions) {
    subscription->sample(now, sampler);
    // An urgent publish asks every subscription to publish at once, as shutdown() needs.
    if (urgent) subscription->publishEarly();
  }
  sendPublishResponses(session);
}

void UaServer::sendPublishResponses(UaSession& session) {
  const std::int64_t now = monotonicMs();
  auto& ended = session.endedSubscriptions;
  for (auto it = session.subscriptions.begin(); it != session.subscriptions.end();) {
    UaSubscription& subscription = *it->second;
    // poll is told whether any Publish request is waiting.
    const UaSubscription::Due due = subscription.poll(now, !session.publishRequests.empty());
    if (due == UaSubscription::Due::Expired) {
      // The client learns of the end from its next Publish request.
      ended.push_back({subscription.id(), subscription.takeStatusChange(status::BadTimeout, wallNow())});
      // At most maxSubscriptionsPerSession ended notices are kept; the oldest gives way.
      if (ended.size() > m_limits.maxSubscriptionsPerSession) ended.pop_front();
      it = session.subscriptions.erase(it);
      continue;
    }
    ++it;
    if (due == UaSubscription::Due::Publish)
      answerPublish(session, subscription.id(), subscription.takeMessage(wallNow()));
  }
  // Ended notices go out oldest first, one request each, only while requests remain.
  while (!ended.empty() && !session.publishRequests.empty()) {
    answerPublish(session, ended.front().subscriptionId, ended.front().message);
    ended.pop_front();
  }
}

void UaServer::answerPublish(UaSession& session, std::uint32_t subscriptionId, const UaNotificationMessage& message) {
  // A waiting request is needed; the oldest is taken and used up even if its channel is gone.
  const UaPendingPublish request = std::move(session.publishRequests.front());
  session.publishRequests.pop_front();
  const auto channel = m_channels.find(request.channelId);
  if (channel == m_channels.end()) return;
  UaBinaryWriter w;
  writeResponseStart(w, id::PublishResponse, request.requestHandle, status::Good, wallNow());
  w.writeUInt32(subscriptionId);
  w.writeEmptyArray();  // available sequence numbers: nothing is kept for Republish
  w.writeBoolean(message.moreNotifications);
  w.writeUInt32(message.sequenceNumber);
  w.writeDateTime(message.publishTime);
  w.writeArray(message.notifications,
               [](UaBinaryWriter& out, const ExtensionObject& n) { out.writeExtensionObject(n); });
  // The acknowledgement results kept with the request are returned in this response.
  w.writeArray(request.acknowledgementResults, [](UaBinaryWriter& out, std::uint32_t r) { out.writeStatusCode(r); });
  w.writeEmptyArray();  // diagnostic infos
  send(*channel->second.channel, request.requestId, request.requestHandle, w.data());
}

void UaServer::shutdown(const QString& reason) {
  // Repeats are ignored, so the first reason stands.
  if (isShutDown()) return;
  m_state.state = kServerStateShutdown;
  m_state.shutdownReason = reason;
  // Subscriptions report the new state at once, to whoever has a Publish request waiting.
  const std::int64_t now = monotonicMs();
  for (auto& [token, session] : m_sessions) {
    for (auto& [id, subscription] : session->subscriptions) {
      // Every monitored item samples at once, and publish(urgent) sends the new state to any
      // session with a Publish request waiting.
      for (auto& [itemId, item] : subscription->monitoredItems()) item.nextSampleMs = now;
    }
    publish(*session, true);
  }
}

}  // namespace kvel::ua
