#pragma once

#include "archive/TrendQuery.h"

#include <vector>

namespace kvel {

class ArchiveDatabase;
struct ArchiveSample;

// The charts' reads through the archive's read transaction TR.
class ArchiveTrendQuery final : public TrendQuery {
 public:
  explicit ArchiveTrendQuery(ArchiveDatabase& archive);
  ~ArchiveTrendQuery() override;

  bool connected() const override;
  QString source() const override;
  bool select(const QString& sql, std::vector<TrendRow>& rows) override;

 private:
  ArchiveDatabase& m_archive;
  std::vector<ArchiveSample> m_samples;
};

}  // namespace kvel
