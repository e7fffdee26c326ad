/*
 * Serves windows over a local socket: each new connection is checked against the access policy,
 * greeted, sent the current site and whole store, and then sent store changes whenever
 * publishValues runs. Each admitted window is a Connection owned by unique_ptr in m_peers, holding
 * its socket, identity and frame reader. Incoming frames become commands or newest-rows requests;
 * anything else drops the window. m_site and m_lastValues hold what a joining or catching-up
 * window is sent, and readyFor decides per window whether to send now, skip or drop.
 */
#include "remote/ChannelServer.h"

#include "core/LogSink.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#include <unistd.h>

namespace kvel::channel {

using Clock = std::chrono::steady_clock;

struct ChannelServer::Connection {
  QLocalSocket* socket = nullptr;
  Peer peer;
  FrameReader frames;
  // Skipped updates: the next send is the whole site.
  bool behind = false;
  // When behind was first set; readyFor drops the window once this lies more than
  // kStalledPeerLimit back.
  Clock::time_point behindSince;
};

namespace {

// Only the store's changes go to a window in step; one that missed some gets the whole store.
ValuesUpdate changesSince(const ValuesUpdate& last, const ValuesUpdate& now) {
  // A new revision or a different entry count makes a diff by index meaningless, so the whole
  // store goes out as given.
  if (last.revision != now.revision || last.entries.size() != now.entries.size()) return now;
  // Example: three entries of which only the second changed give a one-entry update; answered,
  // points and status are copied whole.
  ValuesUpdate changes = now;
  changes.full = false;
  changes.entries.clear();
  for (std::size_t i = 0; i < now.entries.size(); ++i)
    if (!now.entries[i].sameAs(last.entries[i])) changes.entries.push_back(now.entries[i]);
  return changes;
}

QString accessText(Access access) {
  return access == Access::Change ? QStringLiteral("просмотр и изменение") : QStringLiteral("просмотр");
}

}  // namespace

ChannelServer::ChannelServer(AccessPolicy policy, LogSink& log, QObject* parent)
    : QObject(parent), m_policy(std::move(policy)), m_log(log) {}

ChannelServer::~ChannelServer() {
  // Detaches each peer socket so signals raised during teardown do not reach this object.
  for (auto& peer : m_peers) peer->socket->disconnect(this);
}

bool ChannelServer::listen(const QString& socketPath) {
  m_server = new QLocalServer(this);
  // The credentials decide who is admitted; the file's mode keeps out whoever is not in the
  // folder's group before that.
  m_server->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
  QLocalServer::removeServer(socketPath);
  if (!m_server->listen(socketPath)) {
    log(QStringLiteral("Окна оператора: нельзя открыть %1: %2").arg(socketPath, m_server->errorString()));
    return false;
  }
  connect(m_server, &QLocalServer::newConnection, this, &ChannelServer::accept);
  return true;
}

QString ChannelServer::socketPath() const { return m_server ? m_server->fullServerName() : QString(); }

// Takes every pending connection, as one newConnection signal can stand for several.
void ChannelServer::accept() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) admit(socket);
}

void ChannelServer::admit(QLocalSocket* socket) {
  const std::optional<PeerIdentity> identity = peerIdentity(static_cast<int>(socket->socketDescriptor()));
  const Access access = identity ? accessOf(*identity, ::geteuid(), m_policy, m_membership) : Access::Refused;
  if (access == Access::Refused) {
    log(QStringLiteral("Окно оператора: пользователю %1 отказано в подключении")
            .arg(identity ? identity->userName : QStringLiteral("?")));
    socket->write(frame(encode(Goodbye{QStringLiteral("Нет доступа к работающему серверу")})));
    socket->disconnectFromServer();
    // A refused socket is never put in m_peers; it deletes itself once it disconnects.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  connection->peer = {*identity, access};
  // Connections live on the heap behind unique_ptr, so this reference stays valid while m_peers
  // grows.
  Connection& added = *connection;
  m_peers.push_back(std::move(connection));
  connect(socket, &QLocalSocket::readyRead, this, [this, &added] { receive(added); });
  // Queued: a write that finds the window gone reports it at once, and the connection must
  // outlive the write.
  connect(
      socket, &QLocalSocket::disconnected, this,
      [this, socket] {
        // Skips a socket no longer among the peers, so deleting and forgetting happen only once.
        if (!isPeerSocket(socket)) return;
        log(QStringLiteral("Окно оператора закрыто"));
        socket->deleteLater();
        forget(socket);
      },
      Qt::QueuedConnection);
  log(QStringLiteral("Окно оператора подключено: пользователь %1 (%2)").arg(identity->userName, accessText(access)));
  // Greeting first, then the site and whole store, the order the window's connectTo and start
  // expect.
  send(added, Hello{kServerRevision, identity->userName, access == Access::Change, m_firebirdLock});
  sendWhole(added);
}

void ChannelServer::receive(Connection& connection) {
  connection.frames.append(connection.socket->readAll());
  while (std::optional<QByteArray> payload = connection.frames.next()) {
    const std::optional<Message> message = decode(*payload);
    // Only CommandRequest and NewestRowsRequest are accepted from a window; an undecodable frame
    // or any other message drops it.
    if (const auto* request = message ? std::get_if<CommandRequest>(&*message) : nullptr) {
      handle(connection, *request);
    } else if (const auto* rows = message ? std::get_if<NewestRowsRequest>(&*message) : nullptr) {
      answer(connection, *rows);
    } else {
      drop(connection, QStringLiteral("непонятное сообщение"));
      return;
    }
    // The command may have ended the server, and with it this connection; a window stalled too
    // long is dropped rather than answered.
    if (!isPeer(&connection)) return;
  }
  if (connection.frames.broken()) drop(connection, QStringLiteral("непонятное сообщение"));
}

void ChannelServer::handle(Connection& connection, const CommandRequest& request) {
  CommandResult result{request.requestId, false, {}};
  // Checks run in order: permission to change, then the revision (StopServer is exempt), then the
  // handler; with no handler an allowed command comes back not applied and without messages.
  if (connection.peer.access != Access::Change)
    result.messages << QStringLiteral("Изменения вам не разрешены");
  else if (request.revision != m_site.revision && request.kind != CommandKind::StopServer)
    result.messages << QStringLiteral("Конфигурация сервера изменилась; повторите команду");
  else if (m_commands)
    result = m_commands(connection.peer, request);
  // Restored after the handler so the answer carries the id the window sent.
  result.requestId = request.requestId;
  // The command may have closed every connection, so the Connection is looked up before it is
  // used.
  if (isPeer(&connection)) send(connection, result);
}

// Every peer admitted may view, and the newest rows are what a view of the archive shows. A
// window that does not read its answers gets no more: it reads VALS when its wait ends.
void ChannelServer::answer(Connection& connection, const NewestRowsRequest& request) {
  if (!readyFor(connection)) return;
  NewestRowsAnswer answer;
  if (m_newestRows) answer = m_newestRows(request);
  answer.requestId = request.requestId;
  // Exactly one item per requested ID whatever the handler returned: missing items stay default
  // with known false, extra ones are cut off.
  answer.items.resize(request.ids.size());
  send(connection, answer);
}

void ChannelServer::send(Connection& connection, const Message& message) {
  connection.socket->write(frame(encode(message)));
}

void ChannelServer::sendWhole(Connection& connection) {
  send(connection, m_site);
  // After any publication m_lastValues has full set, so the window replaces its whole store.
  send(connection, m_lastValues);
}

bool ChannelServer::readyFor(Connection& connection) {
  // Example: with 5 MiB queued the window is over the 4 MiB bound; the first such call marks it
  // behind, and a call more than 60 seconds later drops it.
  if (connection.socket->bytesToWrite() < kPeerBacklogBytes) return true;
  if (!connection.behind) {
    connection.behind = true;
    connection.behindSince = Clock::now();
    log(QStringLiteral("Окно оператора пользователя %1 не успевает читать; обновления пропускаются")
            .arg(connection.peer.identity.userName));
  } else if (Clock::now() - connection.behindSince > kStalledPeerLimit) {
    // drop destroys the Connection, so after a false return callers only move on to the next peer.
    drop(connection, QStringLiteral("не читает данные"));
  }
  return false;
}

void ChannelServer::publishSite(SiteImage site, const ValuesUpdate& full) {
  m_site = std::move(site);
  // Kept with full set so sendWhole and the next diff both start from this store.
  m_lastValues = full;
  m_lastValues.full = true;
  // Backward, because readyFor may drop and erase the current peer; erasing index i shifts only
  // peers already visited.
  for (std::size_t i = m_peers.size(); i-- > 0;) {
    Connection& connection = *m_peers[i];
    if (readyFor(connection)) sendWhole(connection);
  }
}

void ChannelServer::publishValues(const ValuesUpdate& full) {
  const ValuesUpdate changes = changesSince(m_lastValues, full);
  m_lastValues = full;
  m_lastValues.full = true;
  // Encoded once and the same bytes written to every window in step.
  const QByteArray bytes = frame(encode(changes));
  for (std::size_t i = m_peers.size(); i-- > 0;) {
    Connection& connection = *m_peers[i];
    if (!readyFor(connection)) continue;
    // A window that caught up has missed diffs, so it gets the whole site and store instead of
    // these changes.
    if (connection.behind) {
      connection.behind = false;
      log(QStringLiteral("Окно оператора пользователя %1 снова читает данные").arg(connection.peer.identity.userName));
      sendWhole(connection);
    } else {
      connection.socket->write(bytes);
    }
  }
}

void ChannelServer::closeAll(const QString& reason) {
  for (auto& connection : m_peers) {
    // Detached first so readyRead and the queued disconnected handler do not reach connections
    // cleared below.
    connection->socket->disconnect(this);
    send(*connection, Goodbye{reason});
    connection->socket->flush();
    connection->socket->disconnectFromServer();
    connection->socket->deleteLater();
  }
  m_peers.clear();
  if (m_server) m_server->close();
}

void ChannelServer::drop(Connection& connection, const QString& reason) {
  log(QStringLiteral("Окно оператора пользователя %1 отключено: %2").arg(connection.peer.identity.userName, reason));
  QLocalSocket* socket = connection.socket;
  socket->disconnect(this);
  // abort discards whatever is still unsent, unlike the disconnect in closeAll.
  socket->abort();
  socket->deleteLater();
  // forget destroys the Connection, so the caller's reference is dangling after this.
  forget(socket);
}

void ChannelServer::forget(QLocalSocket* socket) {
  std::erase_if(m_peers, [socket](const auto& connection) { return connection->socket == socket; });
}

bool ChannelServer::isPeerSocket(const QLocalSocket* socket) const {
  return std::any_of(m_peers.begin(), m_peers.end(), [socket](const auto& peer) { return peer->socket == socket; });
}

bool ChannelServer::isPeer(const Connection* connection) const {
  return std::any_of(m_peers.begin(), m_peers.end(),
                     [connection](const auto& peer) { return peer.get() == connection; });
}

void ChannelServer::log(const QString& line) {
  if (m_log.isOn()) m_log.writeLine(line);
}

}  // namespace kvel::channel
