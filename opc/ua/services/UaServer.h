#pragma once

#include "core/Clock.h"
#include "core/LineDiagnostics.h"
#include "core/LogSink.h"
#include "opc/GBClassFactory.h"
#include "opc/ItemChangeSource.h"
#include "opc/ua/address/UaAddressSpace.h"
#include "opc/ua/channel/UaSecureChannel.h"
#include "opc/ua/channel/UaServerLimits.h"
#include "opc/ua/encoding/UaServerState.h"
#include "opc/ua/encoding/UaServiceHeader.h"
#include "opc/ua/history/UaHistorySettings.h"
#include "opc/ua/security/UaLoginThrottle.h"
#include "opc/ua/services/UaSession.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace kvel::ua {

class UaServer;
class UaHistory;

// One request being answered: what the services read and where the answer goes.
struct UaServiceCall {
  UaServer& server;
  UaSecureChannel& channel;
  std::uint32_t requestId = 0;
  RequestHeader header;
  UaBinaryReader& reader;
  UaSession* session = nullptr;
  // When the request came: on the wall clock for stamps, on the monotonic one for intervals.
  UaInstant at;

  DateTime now() const { return dateTimeFromUtcMs(at.wallMs); }
  // A writer holding the answer's type id and a Good header.
  UaBinaryWriter respond(std::uint32_t responseTypeId) const;
};

// The endpoint without its sockets: connections give it bytes and get bytes back through
// their outputs, time comes from the clock, the items from the toolkit as one of its clients.
// Everything runs on one thread; batches are taken on its ticks. Channels, sessions and the
// faults that close channels are written to `log`, which must take lines from this thread.
class UaServer final : public UaRequestHandler {
 public:
  UaServer(GBClassFactory& toolkit, const Clock& clock, LogSink& log, UaServerLimits limits, QString endpointUrl);
  ~UaServer() override;
  // Answers HistoryRead from the archive; before the first session, or never.
  void enableHistory(UaHistorySettings settings);

  // A new connection from `peer` (an address); 0 when there is no room for it, after an Error
  // message to it. At a limit the oldest connection that has not opened its channel yet makes
  // room, then the oldest SecurityPolicy None channel without an activated session, so idle
  // sockets and bare channels cannot keep clients out.
  std::uint32_t openConnection(UaChannelOutput& output, const QString& peer = {});
  void receive(std::uint32_t connection, const QByteArray& bytes);
  // The socket has gone; forgets the connection.
  void connectionClosed(std::uint32_t connection);
  // Batches, time-outs and publishing; often enough for the shortest publishing interval.
  void tick();
  // Sends the answers of the history requests whose reads have ended.
  void answerHistory();
  // Marks the server as shut down (State, ShutdownReason) and lets subscriptions report it.
  void shutdown(const QString& reason);
  bool isShutDown() const { return m_state.state == kServerStateShutdown; }

  std::size_t sessionCount() const { return m_sessions.size(); }
  std::size_t connectionCount() const { return m_channels.size(); }

  // For the services.
  const UaServerLimits& limits() const { return m_limits; }
  // The lines' diagnostics, shown beside the items from the first session on; may be null.
  void setDiagnostics(const LineDiagnosticsSource* diagnostics) { m_diagnostics = diagnostics; }
  // The store's changes as they come, taken at every tick after the toolkit's batches; may be
  // null (the batches alone then bring values, once a second).
  void setItemChanges(ItemChangeSource* changes) { m_itemChanges = changes; }
  const UaServerState& state() const { return m_state; }
  const UaAddressSpace& addressSpace() const { return m_space; }
  QString endpointUrl() const { return m_endpointUrl; }
  void setEndpointUrl(const QString& url) { m_endpointUrl = url; }
  // What the endpoint offers beyond SecurityPolicy None; null: None only. Outlives the server.
  const UaEndpointSecurity* security() const { return m_security; }
  void setSecurity(const UaEndpointSecurity* security) { m_security = security; }
  // Within the caps per channel, per address and in all; at the last two the oldest session
  // not yet activated makes room.
  UaSession* createSession(std::uint32_t channelId, double requestedTimeoutMs, std::uint32_t& status);
  void closeSession(const NodeId& authenticationToken);
  // `userName` empty: anonymous.
  void sessionActivated(const UaSession& session, const QString& userName);
  std::uint32_t nextSubscriptionId() { return ++m_lastSubscriptionId; }
  // Reads an attribute; item Values through the toolkit's device read of `session`.
  std::vector<DataValue> read(UaSession& session, const std::vector<std::pair<NodeId, std::uint32_t>>& nodes);
  DataValue itemValue(ItemHandle item) const;
  void sendPublishResponses(UaSession& session);
  UaHistory* history() { return m_history.get(); }
  const Clock& clock() const { return m_clock; }
  UaInstant instant() const { return {m_clock.utcMSecsSinceEpoch(), m_clock.monotonicMs()}; }
  UaSession* sessionOf(const NodeId& authenticationToken);
  // `body` when `atMs` has come; else it is kept to be sent then, and the answer is empty.
  QByteArray answerAt(std::int64_t atMs, const UaServiceCall& call, const QByteArray& body);
  UaLoginThrottle& loginThrottle() { return m_loginThrottle; }
  // The address of a channel's peer; empty when the channel has gone.
  QString peerOf(std::uint32_t channelId) const;
  void log(const QString& line);
  // An answer that was not ready when its request came; dropped when the connection has gone.
  void sendLater(std::uint32_t channelId, std::uint32_t requestId, std::uint32_t requestHandle, const QByteArray& body);

  void handleRequest(UaSecureChannel& channel, std::uint32_t requestId, const QByteArray& body) override;
  void channelOpened(UaSecureChannel& channel) override;
  void channelFailed(UaSecureChannel& channel, std::uint32_t status, const QString& reason) override;

 private:
  struct Connection {
    std::unique_ptr<UaSecureChannel> channel;
    QString peer;
    bool opened = false;     // its channel was open once: its end is worth a log line
    bool endLogged = false;  // a fault closed it, and said so
  };

  struct DelayedAnswer {
    std::uint32_t channelId = 0;
    std::uint32_t requestId = 0;
    std::uint32_t requestHandle = 0;
    QByteArray body;
  };
  using Connections = std::map<std::uint32_t, Connection>;

  // Frees a place for a connection from `peer`; false when every place is taken by a channel
  // that is secured or holds an activated session.
  bool makeRoom(const QString& peer);
  // Closes the oldest connection, of `peer` when given, that `expendable` lets go; false when none.
  bool dropOldest(const QString* peer, const std::function<bool(std::uint32_t, const UaSecureChannel&)>& expendable);
  void eraseConnection(Connections::iterator it);
  bool holdsActivatedSession(std::uint32_t channelId) const;
  // Ends the oldest session not activated yet, of `peer` when given; false when none.
  bool dropOldestPending(const QString* peer);
  // A session of a user the users file no longer holds as it was ends here.
  bool userStillHolds(const UaSession& session) const;
  void sendDelayedAnswers();

  // Intervals and time-outs go by the monotonic clock, which a step of the wall clock leaves
  // alone; stamps and certificates by the wall clock.
  std::int64_t monotonicMs() const { return m_clock.monotonicMs(); }
  DateTime wallNow() const { return dateTimeFromUtcMs(m_clock.utcMSecsSinceEpoch()); }

  void send(UaSecureChannel& channel, std::uint32_t requestId, std::uint32_t requestHandle, const QByteArray& body);
  void takeBatches(UaSession& session);
  void takeItemChanges();
  // The value every session's subscriptions and reads see from now on.
  void offerItemValue(ItemHandle handle, const DataValue& value);
  void expireSessions();
  // Samples, then answers waiting Publish requests; `urgent` does not wait for the cycle.
  void publish(UaSession& session, bool urgent);
  // Answers the oldest waiting Publish request with `message`.
  void answerPublish(UaSession& session, std::uint32_t subscriptionId, const UaNotificationMessage& message);
  void buildItemNodes(OpcClientSession& toolkit);

  GBClassFactory& m_toolkit;
  const Clock& m_clock;
  LogSink& m_log;
  UaServerLimits m_limits;
  QString m_endpointUrl;
  const UaEndpointSecurity* m_security = nullptr;
  UaServerState m_state;
  UaAddressSpace m_space;
  bool m_itemNodesBuilt = false;
  const LineDiagnosticsSource* m_diagnostics = nullptr;
  std::map<ItemHandle, DataValue> m_itemValues;  // from the last batch or change that carried each item
  ItemChangeSource* m_itemChanges = nullptr;
  std::map<std::uint32_t, ItemHandle> m_itemHandles;  // by item number
  std::vector<ItemUpdate> m_itemUpdates;              // kept for its capacity
  Connections m_channels;
  std::uint32_t m_lastChannelId = 0;
  std::set<QString> m_refusedPeers;  // told once in the log until they get a place again
  std::unordered_map<NodeId, std::unique_ptr<UaSession>, NodeIdHash> m_sessions;  // by authentication token
  std::uint32_t m_lastSessionNumber = 0;
  std::uint32_t m_lastSubscriptionId = 0;
  std::unique_ptr<UaHistory> m_history;
  UaLoginThrottle m_loginThrottle;
  std::multimap<std::int64_t, DelayedAnswer> m_delayedAnswers;  // by the time they may go
};

}  // namespace kvel::ua
