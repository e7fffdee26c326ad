#pragma once

#include "archive/ArchiveInserts.h"
#include "archive/ArchiveSettings.h"
#include "archive/FileIdentity.h"
#include "archive/FirebirdDatabase.h"
#include "core/ImmediateArchive.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace kvel {

class Clock;
class Configuration;
class LogSink;

// The archive table VALS: the periodic write cycle, the writing of values as they arrive,
// the purge by depth and the chart queries, over one connection with the transactions TW and
// TR. Failures are silent for the operator: a failed statement rolls back, its text goes to
// the diagnostic log and the status-bar hint, dbConnected is cleared and the connection is
// tried again at the next write, so archiving resumes by itself when the database is back.
class ArchiveDatabase final : public ImmediateArchive {
 public:
  ArchiveDatabase(const Configuration& configuration, const Clock& clock, LogSink& log);
  ~ArchiveDatabase() override;

  void setSettings(const ArchiveSettings& settings) { m_settings = settings; }
  const ArchiveSettings& settings() const { return m_settings; }
  // The library's text of a failed statement, for the status bar's hint panel.
  void setStatusHintHandler(std::function<void(const QString&)> handler) { m_statusHint = std::move(handler); }
  // dbConnected has changed, for the status bar's archive panel.
  void setConnectionHandler(std::function<void(bool)> handler) { m_connectionChanged = std::move(handler); }

  // Opens the connection with the current settings; a failure clears dbConnected silently.
  void Connect();
  // Rolls back what is open and closes the connection; afterwards dbConnected is clear even
  // when the library reports a failure.
  void Disconnect();
  bool dbConnected() const { return m_dbConnected; }

  // One row per watched parameter, all with one time stamp, in one transaction.
  void DBWriteTimer();
  // Deletes the rows older than the archive depth.
  void DBEraseTimer();

  // Writing as values arrive: one transaction per response, one time stamp per row. Only
  // while connected with archivePeriodMs 0.
  void beginResponse() override;
  void writeValue(int pointNumber, int deviceNumber, int code, float value) override;
  void endResponse() override;

  // The chart query: runs a SELECT in TR and reads DT and V of every row. False, with no
  // rows, when there is no connection or the query fails.
  bool QuerySelect(const QString& selectText, std::vector<ArchiveSample>& rows);

 private:
  // Connected, or connected again after a lost connection; false means write nothing.
  bool ready();
  void lose(const QString& errorText);
  void setConnected(bool connected);
  // The attachment to the settings' file is open: writing starts over on it.
  void attached();
  // After the first rows a connection commits: indexes never measured are measured.
  void rowsCommitted();
  bool fileStillThere() const;

  const Configuration& m_configuration;
  const Clock& m_clock;
  LogSink& m_log;
  ArchiveSettings m_settings;
  FirebirdDatabase m_database;
  ArchiveInserts m_inserts{m_log};
  FileIdentity m_file;
  std::vector<ArchiveRow> m_rows;
  std::function<void(const QString&)> m_statusHint;
  std::function<void(bool)> m_connectionChanged;
  bool m_dbConnected = false;
  bool m_reconnectPending = false;
  QDateTime m_lastReconnect;
  bool m_responseOpen = false;
  bool m_indexesMeasured = false;
};

}  // namespace kvel
