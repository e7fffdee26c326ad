#pragma once

#include "remote/ChannelServer.h"

#include <QObject>

class QTimer;

namespace kvel {

class LogSink;
class TMainForm;

// Where windows attach to the server of a program folder.
QString channelSocketPath(const QString& programDir);
// What windows are told when the server goes away to start again: they attach anew.
inline constexpr const char16_t* kServerRestarting = u"Сервер перезапускается";
// [OPERATORS] VIEW_GROUP and CHANGE_GROUP of the folder's kvel.ini; kvel-operators when absent.
channel::AccessPolicy readOperatorAccess(const QString& programDir);

// The running server's side of the attached windows: publishes the main window's
// configuration, store and status on the channel, at most once a poll period, runs the
// commands the windows send on the main thread, in the order they come, and answers their
// requests for the archive's newest rows from the writer's table.
class SiteChannel final : public QObject {
  Q_OBJECT

 public:
  SiteChannel(TMainForm& form, channel::AccessPolicy policy, LogSink& log, QObject* parent = nullptr);
  ~SiteChannel() override;

  bool listen(const QString& socketPath);
  // The server stops or restarts: windows are told which, and the socket goes.
  void close();
  channel::ChannelServer& server() { return m_server; }

 private:
  void siteChanged();
  void publishValues();
  channel::SiteImage siteImage();
  channel::ValuesUpdate valuesNow() const;
  // Follows the shortest poll period of the enabled points, within a tenth and a whole second.
  void adjustInterval();
  void log(const QString& line);
  channel::CommandResult run(const channel::ChannelServer::Peer& peer, const channel::CommandRequest& request);

  TMainForm& m_form;
  LogSink& m_log;
  channel::ChannelServer m_server;
  QTimer* m_timer = nullptr;
  quint32 m_revision = 0;
  bool m_sitePending = false;
};

}  // namespace kvel
