#pragma once

#include "archive/ArchiveHistory.h"
#include "archive/ArchiveSettings.h"
#include "archive/FileIdentity.h"
#include "archive/FirebirdDatabase.h"
#include "archive/NewestItemRows.h"

#include <atomic>
#include <mutex>

namespace kvel {

// History reads on an attachment of their own, opened at the first read and again after the
// archive was lost or its settings changed. Reads come from one thread at a time; the
// settings and cancel() from any.
class ArchiveHistoryReader final : public ArchiveHistory {
 public:
  ArchiveHistoryReader() = default;
  ~ArchiveHistoryReader() override;

  void setSettings(const ArchiveSettings& settings);
  // The writer's open blocks in this process, read in place of VALS for the newest rows; set
  // before the first read.
  void setNewestRows(const NewestItemRows* newest) { m_newest = newest; }

  HistoryOutcome readRows(const QString& archiveId, const HistoryRange& range, bool descending, std::size_t maxRows,
                          std::vector<HistorySample>& rows) override;
  HistoryOutcome readIntervals(const QString& archiveId, std::int64_t fromUtcMs, std::int64_t toUtcMs,
                               std::int64_t intervalMs, HistoryAggregate aggregate,
                               std::vector<HistoryInterval>& intervals) override;
  void cancel() override;

 private:
  // Attached to the archive the settings name, and its file is still the one opened.
  bool ready();
  void drop();

  HistoryOutcome failed();
  // Taken before the statements that read the blocks (a read-committed transaction sees every
  // block committed before).
  std::optional<ItemOpenRows> openRows(const QByteArray& id) const;
  // The reading transaction stays open while the attachment lasts: starting one costs two
  // synchronous page writes, more than a short read itself. Read-only and read committed, it
  // holds back no garbage collection, and each statement sees what the writer has committed by
  // the time it runs, as the newest rows' argument needs.
  void startReading();
  // Both ends given: from the items' blocks where they hold the rows.
  HistoryOutcome readClosedRange(const QString& archiveId, const HistoryRange& range, bool descending,
                                 std::size_t maxRows, std::vector<HistorySample>& rows);

  std::mutex m_settingsMutex;
  ArchiveSettings m_settings;
  bool m_settingsChanged = false;
  std::mutex m_attachmentMutex;  // opening and closing against cancel()
  std::atomic<bool> m_cancelled{false};
  FirebirdDatabase m_database;
  const NewestItemRows* m_newest = nullptr;
  FileIdentity m_file;
  QString m_fileName;
};

}  // namespace kvel
