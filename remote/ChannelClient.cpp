/*
 * Connects a window to the server over a local socket, waits for its greeting, then turns each
 * framed message into a signal. connectTo must succeed before start; bytes that arrive along with
 * the greeting stay in the frame reader until start delivers them. send and ask number each
 * request from one counter. An undecodable or oversized frame, a Goodbye or a closed socket ends
 * the connection once, through lose.
 */
#include "remote/ChannelClient.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

namespace kvel::channel {

namespace {
const QString kServerGone = QStringLiteral("Связь с сервером потеряна");
}

ChannelClient::ChannelClient(QObject* parent) : QObject(parent), m_socket(new QLocalSocket(this)) {}

bool ChannelClient::connectTo(const QString& socketPath, int limitMs) {
  // Waits in an event loop, not blocked in the socket: a server in this very thread (tests)
  // answers meanwhile.
  m_frames = FrameReader();
  m_error.clear();
  // A window attaches again to a server that restarted.
  m_greeted = m_lost = m_turnedAway = false;
  QEventLoop loop;
  // The timer ends the wait at limitMs when neither greeting nor error has come; m_greeted then
  // stays false.
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  const auto readGreeting = [this, &loop] {
    // Site and values follow the greeting at once; they wait in the frames until start().
    m_frames.append(m_socket->readAll());
    const std::optional<QByteArray> payload = m_frames.next();
    // Too few bytes for a whole frame yet: keep waiting for the next readyRead.
    if (!payload) return;
    const std::optional<Message> message = decode(*payload);
    if (const Hello* hello = message ? std::get_if<Hello>(&*message) : nullptr) {
      m_hello = *hello;
      m_greeted = true;
    } else {
      const Goodbye* goodbye = message ? std::get_if<Goodbye>(&*message) : nullptr;
      m_error = goodbye ? goodbye->reason : QStringLiteral("Сервер говорит на другом языке");
      // Any first message other than Hello counts as a refusal, not as a timeout.
      m_turnedAway = true;
    }
    loop.quit();
  };
  const QMetaObject::Connection reading = connect(m_socket, &QLocalSocket::readyRead, &loop, readGreeting);
  const QMetaObject::Connection failing = connect(m_socket, &QLocalSocket::errorOccurred, &loop, [this, &loop] {
    if (m_error.isEmpty()) m_error = m_socket->errorString();
    loop.quit();
  });
  m_socket->connectToServer(socketPath);
  // A socket already back to unconnected gives the loop nothing to wait for, so it is skipped.
  if (m_socket->state() != QLocalSocket::UnconnectedState) loop.exec();
  disconnect(reading);
  disconnect(failing);
  if (!m_greeted) {
    if (m_error.isEmpty()) m_error = QStringLiteral("Сервер не ответил");
    m_socket->abort();
    return false;
  }
  return true;
}

void ChannelClient::start() {
  connect(m_socket, &QLocalSocket::readyRead, this, &ChannelClient::receive);
  connect(m_socket, &QLocalSocket::disconnected, this, [this] { lose(kServerGone); });
  // Delivers the site and values that were buffered during connectTo.
  receive();
  // Catches a server that closed before the disconnected signal was connected above.
  if (!m_lost && m_socket->state() != QLocalSocket::ConnectedState) lose(kServerGone);
}

template <typename Request>
quint32 ChannelClient::numbered(Request request) {
  // Ids count up from 1, so requests of one client get distinct ids.
  request.requestId = m_nextRequest++;
  m_socket->write(frame(encode(request)));
  return request.requestId;
}

quint32 ChannelClient::send(CommandRequest request) { return numbered(std::move(request)); }

quint32 ChannelClient::ask(NewestRowsRequest request) { return numbered(std::move(request)); }

void ChannelClient::receive() {
  m_frames.append(m_socket->readAll());
  while (std::optional<QByteArray> payload = m_frames.next()) {
    const std::optional<Message> message = decode(*payload);
    if (!message) {
      lose(QStringLiteral("Сервер прислал непонятное сообщение"));
      return;
    }
    dispatch(*message);
    // A Goodbye just dispatched has closed the connection; any frames still buffered are ignored.
    if (m_lost) return;
  }
  if (m_frames.broken()) lose(QStringLiteral("Сервер прислал непонятное сообщение"));
}

void ChannelClient::dispatch(const Message& message) {
  if (const auto* site = std::get_if<SiteImage>(&message)) Q_EMIT siteReceived(*site);
  if (const auto* values = std::get_if<ValuesUpdate>(&message)) Q_EMIT valuesReceived(*values);
  if (const auto* result = std::get_if<CommandResult>(&message)) Q_EMIT resultReceived(*result);
  if (const auto* rows = std::get_if<NewestRowsAnswer>(&message)) Q_EMIT newestRowsReceived(*rows);
  // Hello and the window-to-server requests match no branch here and are ignored.
  if (const auto* goodbye = std::get_if<Goodbye>(&message)) lose(goodbye->reason);
}

void ChannelClient::lose(const QString& reason) {
  if (m_lost) return;
  m_lost = true;
  // Removes this client's connections from the socket, so the disconnected signal raised by abort
  // cannot reach lose or receive again.
  m_socket->disconnect(this);
  m_socket->abort();
  Q_EMIT lost(reason);
}

}  // namespace kvel::channel
