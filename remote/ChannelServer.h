#pragma once

#include "remote/ChannelFrames.h"
#include "remote/ChannelMessages.h"
#include "remote/PeerAccess.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace kvel {
class LogSink;
}

namespace kvel::channel {

// What a window may have waiting for it before it is sent no more updates: a window that
// does not read (stopped, frozen) costs the server this much memory at most.
inline constexpr qint64 kPeerBacklogBytes = 4 << 20;
// A window that has read nothing for this long is dropped.
inline constexpr std::chrono::seconds kStalledPeerLimit{60};

// The server's end: accepts windows on a local socket, admits those the policy allows,
// sends each the site and then the changes of the store, takes their commands and answers
// their requests for the archive's newest rows. Nothing
// here ever waits on a window: writes are queued by the socket and a window whose queue
// passes the bound is skipped until it has read its queue, then sent the whole site again.
class ChannelServer final : public QObject {
  Q_OBJECT

 public:
  struct Peer {
    PeerIdentity identity;
    Access access = Access::Refused;
  };
  // Runs a command for a peer allowed to change, on the thread of this object.
  using CommandHandler = std::function<CommandResult(const Peer&, const CommandRequest&)>;
  // Gives the newest rows of the items a request names, on the thread of this object.
  using NewestRowsHandler = std::function<NewestRowsAnswer(const NewestRowsRequest&)>;

  ChannelServer(AccessPolicy policy, LogSink& log, QObject* parent = nullptr);
  ~ChannelServer() override;

  // Replaces a socket a stopped server left behind; false when the folder cannot take one.
  bool listen(const QString& socketPath);
  QString socketPath() const;
  void setCommandHandler(CommandHandler handler) { m_commands = std::move(handler); }
  // Without one, every item of a request is answered unknown.
  void setNewestRowsHandler(NewestRowsHandler handler) { m_newestRows = std::move(handler); }
  // The membership test of the access policy (tests answer it).
  void setGroupMembership(GroupMembership membership) { m_membership = std::move(membership); }
  void setFirebirdLock(QByteArray folder) { m_firebirdLock = std::move(folder); }

  // A new configuration: every window gets it with the whole store of its revision.
  void publishSite(SiteImage site, const ValuesUpdate& full);
  // The store now, whole; windows get what changed since the last publication.
  void publishValues(const ValuesUpdate& full);
  // The server stops: every window is told why.
  void closeAll(const QString& reason);
  int peerCount() const { return static_cast<int>(m_peers.size()); }

 private:
  struct Connection;
  void accept();
  void admit(QLocalSocket* socket);
  void receive(Connection& connection);
  void handle(Connection& connection, const CommandRequest& request);
  void answer(Connection& connection, const NewestRowsRequest& request);
  void send(Connection& connection, const Message& message);
  // The site and the whole store, as a window that joins or catches up gets them.
  void sendWhole(Connection& connection);
  // True when the window's queue is under the bound; drops a window stalled too long.
  bool readyFor(Connection& connection);
  void drop(Connection& connection, const QString& reason);
  void forget(QLocalSocket* socket);
  bool isPeer(const Connection* connection) const;
  bool isPeerSocket(const QLocalSocket* socket) const;
  void log(const QString& line);

  AccessPolicy m_policy;
  LogSink& m_log;
  GroupMembership m_membership = memberOfGroup;
  CommandHandler m_commands;
  NewestRowsHandler m_newestRows;
  QByteArray m_firebirdLock;
  QLocalServer* m_server = nullptr;
  std::vector<std::unique_ptr<Connection>> m_peers;
  SiteImage m_site;
  ValuesUpdate m_lastValues;
};

}  // namespace kvel::channel
