#include "archive/ArchiveTrendQuery.h"

#include "archive/ArchiveDatabase.h"

namespace kvel {

ArchiveTrendQuery::ArchiveTrendQuery(ArchiveDatabase& archive) : m_archive(archive) {}

ArchiveTrendQuery::~ArchiveTrendQuery() = default;

bool ArchiveTrendQuery::connected() const { return m_archive.dbConnected(); }

std::vector<TrendRow> ArchiveTrendQuery::select(const QString& sql) {
  m_samples.clear();
  std::vector<TrendRow> rows;
  if (!m_archive.QuerySelect(sql, m_samples)) return rows;
  rows.reserve(m_samples.size());
  for (const ArchiveSample& sample : m_samples) rows.push_back({wallMsecsOf(sample.time), sample.value});
  return rows;
}

}  // namespace kvel
