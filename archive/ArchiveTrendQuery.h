#pragma once

#include "archive/ArchiveSettings.h"
#include "archive/FirebirdDatabase.h"
#include "archive/TrendQuery.h"

#include <functional>
#include <vector>

namespace kvel {

class ArchiveWriter;
class NewestRowsSource;

// The charts' reads, over an attachment of their own to the archive the writer writes. The
// attachment is used by one thread at a time; another() gives a second one for a second thread.
class ArchiveTrendQuery final : public TrendQuery {
 public:
  explicit ArchiveTrendQuery(const ArchiveWriter& archive);
  // For a reader beside another process's writer: its settings and state as last heard. Without
  // `newest` (the writer's open blocks, asked of its process) the newest rows are read from VALS.
  ArchiveTrendQuery(std::function<ArchiveSettings()> settings, std::function<bool()> connected,
                    const NewestRowsSource* newest = nullptr);
  ~ArchiveTrendQuery() override;

  bool connected() const override;
  ArchiveSettings settings() const override;
  bool select(const ArchiveSettings& archive, const QString& sql, std::vector<TrendRow>& rows) override;
  // From the items' blocks where they hold the rows.
  bool readItem(const ArchiveSettings& archive, const TrendItemRange& range, std::vector<TrendRow>& rows) override;
  // In one transaction; the blocks of the items that share a range are fetched together.
  bool readItems(const ArchiveSettings& archive, const std::vector<TrendItemRange>& ranges,
                 std::vector<std::vector<TrendRow>>& rows) override;
  std::unique_ptr<TrendQuery> another() const override;

 private:
  bool attached(const ArchiveSettings& wanted);
  bool read(const ArchiveSettings& archive, const std::function<void()>& reading);

  std::function<ArchiveSettings()> m_settings;
  std::function<bool()> m_connected;
  const NewestRowsSource* m_newest;
  FirebirdDatabase m_database;
  ArchiveSettings m_attachedWith;
};

}  // namespace kvel
