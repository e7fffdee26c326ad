/*
 * Owns the endpoint's listening sockets and connections on the endpoint thread and feeds their
 * bytes to UaServer. listen binds each configured address on one shared port. accept gives each
 * new socket a SocketOutput and a connection number from the server, then wires reads, writes and
 * disconnects to that number. The tick timer drives the server until the stop flag is seen; stop
 * then shows the shutdown, closes every socket and drops the listeners. Connections live in a map
 * keyed by the server's number, so erasing an entry destroys its output and aborts its socket.
 */
#include "opc/ua/endpoint/UaEndpointWorker.h"

#include <utility>

namespace kvel::ua {

namespace {
// How long a closing socket is given, both by letGo's timer and by each wait in stop.
constexpr int kCloseWaitMs = 1000;
// Caps Qt's read buffer per socket; bytes beyond it stay unread in the kernel.
constexpr qint64 kReadBufferBytes = 1 << 20;
// Once more than this is waiting to be sent, the pump stops taking input from that socket.
constexpr qint64 kMaxUnsentBytes = 32 << 20;

// IPv4 peers reach an every-address listener as ::ffff:a.b.c.d; one peer is one address.
QString peerAddressText(const QHostAddress& address) {
  bool isIPv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIPv4);
  return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

QString listenAddressText(const QHostAddress& address, quint16 port) {
  // Any is shown as *:port, and IPv6 addresses get brackets, so ::1 on 4840 reads [::1]:4840.
  if (address == QHostAddress(QHostAddress::Any)) return QStringLiteral("*:%1").arg(port);
  return address.protocol() == QAbstractSocket::IPv6Protocol
             ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
             : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}
}  // namespace

// A connection's socket as a channel's output. Closing is queued, so that the channel that
// asked for it is not destroyed while it is still working.
class UaEndpointWorker::SocketOutput final : public UaChannelOutput {
 public:
  explicit SocketOutput(QTcpSocket* socket) : m_socket(socket) {}
  ~SocketOutput() override {
    // A socket handed over by letGo is no longer owned here.
    if (!m_socket) return;
    // Signals are cut first, so the abort does not queue another dropConnection for an entry that
    // is being destroyed.
    m_socket->disconnect();
    m_socket->abort();
    m_socket->deleteLater();
  }
  QTcpSocket& socket() { return *m_socket; }
  // For a refused connection: its Error message goes out, then the socket closes and goes,
  // within a second whatever the peer does.
  void letGo() {
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    // Already closed: there is nothing to wait for.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
      socket->deleteLater();
      return;
    }
    // Whichever comes first, the peer's close or the timer, deletes the socket. If the socket goes
    // first, Qt drops the timer's call because the socket is its context object.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseWaitMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
  }
  // Bytes go into Qt's write buffer; the pump in accept keeps it bounded by pausing input while
  // more than kMaxUnsentBytes are pending.
  void send(const QByteArray& bytes) override { m_socket->write(bytes); }
  void close() override {
    // flush pushes out what is buffered, and disconnectFromHost closes after pending writes; the
    // disconnected signal then drops the connection through the queued slot.
    m_socket->flush();
    m_socket->disconnectFromHost();
  }

 private:
  QTcpSocket* m_socket = nullptr;
};

UaEndpointWorker::UaEndpointWorker(GBClassFactory& toolkit, const Clock& clock, LogSink& log,
                                   const UaEndpointSettings& settings)
    : m_log(log),
      m_settings(settings),
      m_securitySetup(settings, log),
      m_historyWake([this] { m_server.answerHistory(); }),
      m_server(toolkit, clock, log, settings.limits, uaEndpointUrl(settings.port)) {
  m_tick.setInterval(settings.tickMs);
  m_server.setDiagnostics(settings.diagnostics);
  m_server.setItemChanges(settings.itemChanges);
  m_server.setSecurity(&m_securitySetup.security());
  // History is enabled only with an archive. Its copy carries a readsEnded callback that wakes
  // m_historyWake, which was built to run answerHistory.
  if (settings.history.archive) {
    UaHistorySettings history = settings.history;
    history.readsEnded = [this] { m_historyWake.wake(); };
    m_server.enableHistory(std::move(history));
  }
}

UaEndpointWorker::~UaEndpointWorker() = default;

void UaEndpointWorker::runUntil(QEventLoop& loop, const std::atomic<bool>& stopRequested, const QString& stopReason) {
  connect(&m_tick, &QTimer::timeout, this, [&] {
    // The acquire load pairs with the release store in UaEndpoint::stop, so the stopReason written
    // before that store is seen here.
    if (!stopRequested.load(std::memory_order_acquire)) {
      m_server.tick();
      return;
    }
    // stop halts the timer, so this branch runs once.
    stop(stopReason);
    loop.quit();
  });
  m_tick.start();
  loop.exec();
}

quint16 UaEndpointWorker::listen(quint16 port) {
  QStringList bound;
  QStringList failed;
  for (const QHostAddress& address : m_settings.listen) {
    auto listener = std::make_unique<QTcpServer>();
    // Limits the queue of accepted connections not yet taken to the channel limit.
    listener->setMaxPendingConnections(static_cast<int>(m_settings.limits.maxChannels));
    // A failed address is noted and skipped; the remaining addresses may still bind.
    if (!listener->listen(address, port)) {
      failed << QStringLiteral("%1 (%2)").arg(listenAddressText(address, port), listener->errorString());
      continue;
    }
    port = listener->serverPort();  // the next addresses take the port the first one got
    bound << listenAddressText(address, port);
    QTcpServer* raw = listener.get();
    connect(raw, &QTcpServer::newConnection, this, [this, raw] { accept(*raw); });
    m_listeners.push_back(std::move(listener));
  }
  if (m_log.isOn()) {
    if (!bound.isEmpty())
      m_log.writeLine(QStringLiteral("OPC UA: ожидает клиентов на %1").arg(bound.join(QStringLiteral(", "))));
    if (!failed.isEmpty())
      m_log.writeLine(QStringLiteral("OPC UA: не удалось слушать %1").arg(failed.join(QStringLiteral(", "))));
  }
  // One bound address is enough. The URL then carries the port actually bound, which differs from
  // the argument when 0 asked for any free port.
  if (m_listeners.empty()) return 0;
  m_server.setEndpointUrl(uaEndpointUrl(port));
  return port;
}

void UaEndpointWorker::accept(QTcpServer& listener) {
  // Takes every pending socket, since one newConnection signal may stand for several.
  while (QTcpSocket* socket = listener.nextPendingConnection()) {
    auto output = std::make_unique<SocketOutput>(socket);
    // 0 means the server refused the connection. After letGo takes the socket, output is destroyed
    // at the end of this iteration and finds nothing to abort.
    const std::uint32_t connection = m_server.openConnection(*output, peerAddressText(socket->peerAddress()));
    if (connection == 0) {
      output->letGo();
      continue;
    }
    // A client that does not read its answers is not read from either: what it sends waits in
    // the kernel, and neither buffer grows without bound.
    socket->setReadBufferSize(kReadBufferBytes);
    // The same pump runs on readyRead and on bytesWritten, so input that was paused by a full
    // write buffer resumes as the answers drain.
    const auto pump = [this, socket, connection] {
      if (socket->bytesToWrite() <= kMaxUnsentBytes && socket->bytesAvailable() > 0)
        m_server.receive(connection, socket->readAll());
    };
    connect(socket, &QTcpSocket::readyRead, this, pump);
    connect(socket, &QTcpSocket::bytesWritten, this, pump);
    // Queued, so a connection's output is never destroyed inside a signal of its own socket.
    connect(
        socket, &QTcpSocket::disconnected, this, [this, connection] { dropConnection(connection); },
        Qt::QueuedConnection);
    // The map owns the output and, through it, the socket.
    m_connections.emplace(connection, std::move(output));
  }
}

void UaEndpointWorker::dropConnection(std::uint32_t connection) {
  // The server forgets the connection before its output and socket are destroyed.
  m_server.connectionClosed(connection);
  m_connections.erase(connection);
}

void UaEndpointWorker::stop(const QString& reason) {
  // The timer stops first so no tick runs while closing; one last tick handles what is pending
  // before the shutdown state is shown.
  m_tick.stop();
  m_server.tick();
  if (!m_server.isShutDown()) m_server.shutdown(reason);
  for (auto& [connection, output] : m_connections) {
    // What the shutdown sent goes before the connection does.
    QTcpSocket& socket = output->socket();
    // Only this worker's slots are cut, so the queued dropConnection cannot run on an entry that
    // is being cleared.
    socket.disconnect(this);
    socket.disconnectFromHost();
    // Blocks up to kCloseWaitMs per connection, letting written bytes leave before the socket
    // closes.
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(kCloseWaitMs);
    m_server.connectionClosed(connection);
  }
  // Clearing destroys each SocketOutput, which aborts any socket still open.
  m_connections.clear();
  m_listeners.clear();
}

}  // namespace kvel::ua
