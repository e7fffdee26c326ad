/*
 * Applies archive settings chosen by the user. The ask callback gets the current settings; a valid
 * choice stops the write, erase and chart timers and polling, disconnects the archive, then stores
 * the settings and writes them to the GENERAL section of the settings file. Afterwards the archive
 * reconnects and restarts only what the new settings call for. If storing throws, the archive is
 * disconnected and brought back before the error goes on.
 */
#include "archive/DbOptionsCommand.h"

#include "archive/ArchiveDatabase.h"
#include "archive/Db_options.h"
#include "core/Timer.h"

namespace kvel {

namespace {

const QString kGeneral = QStringLiteral("GENERAL");

bool validPeriod(std::int64_t periodMs) {
  // The limit is in seconds and the period in milliseconds, so the limit is widened to 64 bits
  // before multiplying. A period of 0 passes and leaves the write timer off.
  return periodMs >= 0 && periodMs <= static_cast<std::int64_t>(kMaxArchivePeriodSeconds) * 1000;
}

void storeAndWrite(DbOptionsTargets& t, const ArchiveSettings& chosen) {
  t.archive.setSettings(chosen);
  t.settingsFile.writeText(kGeneral, QStringLiteral("DB_FILE_NAME"), chosen.dbFileName);
  t.settingsFile.writeText(kGeneral, QStringLiteral("DB_USER_NAME"), chosen.dbUserName);
  t.settingsFile.writeText(kGeneral, QStringLiteral("DB_PASSWORD"), chosen.dbPassword);
  t.dbWrite.setInterval(static_cast<int>(chosen.archivePeriodMs));
  t.settingsFile.writeInteger(kGeneral, QStringLiteral("DB_PERIOD"), static_cast<qint32>(chosen.archivePeriodMs));
  t.settingsFile.writeInteger(kGeneral, QStringLiteral("DB_DEPTH"), chosen.archiveDepth);
}

void bringBack(DbOptionsTargets& t) {
  t.archive.Connect();
  t.startPolling();
  if (t.chartsLive()) t.chartTimer.setEnabled(true);
  const ArchiveSettings& now = t.archive.settings();
  // A zero period or zero depth leaves its timer disabled, as DBOptiosExecute switched all three
  // off before the change.
  if (now.archivePeriodMs != 0) t.dbWrite.setEnabled(true);
  if (now.archiveDepth != 0) {
    t.dbErase.setEnabled(true);
    t.archive.DBEraseTimer();
  }
}

}  // namespace

void DBOptiosExecute(DbOptionsTargets& targets, const DbOptionsAsk& ask) {
  const std::optional<ArchiveSettings> chosen = ask(targets.archive.settings());
  // A cancelled choice or an out-of-range period returns before any timer is touched.
  if (!chosen || !validPeriod(chosen->archivePeriodMs)) return;

  targets.dbWrite.setEnabled(false);
  targets.dbErase.setEnabled(false);
  targets.chartTimer.setEnabled(false);
  try {
    targets.stopPolling();
    targets.archive.Disconnect();
    storeAndWrite(targets, *chosen);
  } catch (...) {
    targets.archive.Disconnect();
    bringBack(targets);
    throw;
  }
  bringBack(targets);
}

}  // namespace kvel
