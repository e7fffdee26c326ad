/*
 * Applies new database settings as a sequence of guarded steps. The dialog's answer is checked
 * first. The write, erase and chart timers are switched off before anything is torn down. Each
 * teardown and bring-up step runs inside runStep. The timers come back according to what the
 * archive writer reports afterwards, not what was asked for.
 */
#include "charts/DbOptionsCommand.h"

#include "archive/ArchiveWriter.h"
#include "charts/Db_options.h"
#include "core/Timer.h"

#include <exception>

namespace kvel {

namespace {

const QString kGeneral = QStringLiteral("GENERAL");

// Allows 0 through kMaxArchivePeriodSeconds × 1000 ms (2,147,483,000), below the int and qint32
// limits used when the period is stored; a negative period is refused.
bool validPeriod(std::int64_t periodMs) {
  return periodMs >= 0 && periodMs <= static_cast<std::int64_t>(kMaxArchivePeriodSeconds) * 1000;
}

// The writer gets the settings before the five keys are written. If a key write throws, the later
// keys and the timer interval are skipped, but the writer already holds the new values.
void storeAndWrite(DbOptionsTargets& t, const ArchiveSettings& chosen) {
  t.archive.setSettings(chosen);
  t.settingsFile.writeText(kGeneral, QStringLiteral("DB_FILE_NAME"), chosen.dbFileName);
  t.settingsFile.writeText(kGeneral, QStringLiteral("DB_USER_NAME"), chosen.dbUserName);
  t.settingsFile.writeText(kGeneral, QStringLiteral("DB_PASSWORD"), chosen.dbPassword);
  t.dbWrite.setInterval(static_cast<int>(chosen.archivePeriodMs));
  t.settingsFile.writeInteger(kGeneral, QStringLiteral("DB_PERIOD"), static_cast<qint32>(chosen.archivePeriodMs));
  t.settingsFile.writeInteger(kGeneral, QStringLiteral("DB_DEPTH"), chosen.archiveDepth);
}

// Runs a step even after an earlier one failed; the first failure is kept for the end.
template <class Step>
void runStep(std::exception_ptr& failure, Step&& step) {
  try {
    step();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace

void DBOptiosExecute(DbOptionsTargets& targets, const DbOptionsAsk& ask) {
  const std::optional<ArchiveSettings> chosen = ask(targets.archive.settings());
  if (!chosen || !validPeriod(chosen->archivePeriodMs)) return;

  // Timers go off first so none fires while polling and the connection are down.
  targets.dbWrite.setEnabled(false);
  targets.dbErase.setEnabled(false);
  targets.chartTimer.setEnabled(false);
  std::exception_ptr failure;
  runStep(failure, [&] { targets.stopPolling(); });
  runStep(failure, [&] { targets.archive.Disconnect(); });
  runStep(failure, [&] { storeAndWrite(targets, *chosen); });
  runStep(failure, [&] { targets.archive.Connect(); });
  runStep(failure, [&] { targets.startPolling(); });
  if (targets.chartsLive()) targets.chartTimer.setEnabled(true);
  // Read back from the writer rather than taken from chosen. If storing threw before setSettings,
  // the timers follow the old values. A period of 0 leaves the write timer off.
  const ArchiveSettings& applied = targets.archive.settings();
  if (applied.archivePeriodMs != 0) targets.dbWrite.setEnabled(true);
  if (applied.archiveDepth != 0) {
    targets.dbErase.setEnabled(true);
    // Also a guarded step, so a throw here still reaches the rethrow below.
    runStep(failure, [&] { targets.archive.DBEraseTimer(); });
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kvel
