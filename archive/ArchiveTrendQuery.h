#pragma once

#include "archive/ArchiveSettings.h"
#include "archive/FirebirdDatabase.h"
#include "archive/TrendQuery.h"

#include <vector>

namespace kvel {

class ArchiveWriter;

// The charts' reads, over an attachment of their own to the archive the writer writes.
class ArchiveTrendQuery final : public TrendQuery {
 public:
  explicit ArchiveTrendQuery(const ArchiveWriter& archive);
  ~ArchiveTrendQuery() override;

  bool connected() const override;
  QString source() const override;
  bool select(const QString& sql, std::vector<TrendRow>& rows) override;

 private:
  bool attached();

  const ArchiveWriter& m_archive;
  FirebirdDatabase m_database;
  ArchiveSettings m_attachedWith;
  std::vector<ArchiveSample> m_samples;
};

}  // namespace kvel
