#pragma once

#include "remote/ChannelFrames.h"
#include "remote/ChannelMessages.h"

#include <QObject>

class QLocalSocket;

namespace kvel::channel {

// The window's end of the channel: one connection to the server of a program folder.
class ChannelClient final : public QObject {
  Q_OBJECT

 public:
  explicit ChannelClient(QObject* parent = nullptr);

  // Waits for the connection and the server's greeting, at most limitMs: the window is shown
  // only once it knows what it shows. False with the reason in error(). May be called again
  // once the connection is lost.
  bool connectTo(const QString& socketPath, int limitMs);
  // Delivers what came after the greeting, then everything as it comes.
  void start();
  const Hello& hello() const { return m_hello; }
  const QString& error() const { return m_error; }
  // The server answered and would not have this window: trying again changes nothing.
  bool turnedAway() const { return m_turnedAway; }
  // Greeted, and not lost since.
  bool connected() const { return m_greeted && !m_lost; }
  // The request id given to the command.
  quint32 send(CommandRequest request);
  // Only of a server whose greeting says it answers; the request id given.
  quint32 ask(NewestRowsRequest request);

 Q_SIGNALS:
  void siteReceived(const kvel::channel::SiteImage& site);
  void valuesReceived(const kvel::channel::ValuesUpdate& values);
  void resultReceived(const kvel::channel::CommandResult& result);
  void newestRowsReceived(const kvel::channel::NewestRowsAnswer& answer);
  // The server ended the connection, or it broke; reason says why when the server said it.
  void lost(const QString& reason);

 private:
  template <typename Request>
  quint32 numbered(Request request);
  void receive();
  void dispatch(const Message& message);
  void lose(const QString& reason);

  QLocalSocket* m_socket = nullptr;
  FrameReader m_frames;
  Hello m_hello;
  bool m_greeted = false;
  bool m_lost = false;
  bool m_turnedAway = false;
  QString m_error;
  quint32 m_nextRequest = 1;
};

}  // namespace kvel::channel
