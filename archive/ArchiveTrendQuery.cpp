#include "archive/ArchiveTrendQuery.h"

#include "archive/ArchiveDatabase.h"

namespace kvel {

ArchiveTrendQuery::ArchiveTrendQuery(ArchiveDatabase& archive) : m_archive(archive) {}

ArchiveTrendQuery::~ArchiveTrendQuery() = default;

bool ArchiveTrendQuery::connected() const { return m_archive.dbConnected(); }

QString ArchiveTrendQuery::source() const { return m_archive.settings().dbFileName; }

bool ArchiveTrendQuery::select(const QString& sql, std::vector<TrendRow>& rows) {
  m_samples.clear();
  rows.clear();
  if (!m_archive.QuerySelect(sql, m_samples)) return false;
  rows.reserve(m_samples.size());
  for (const ArchiveSample& sample : m_samples) rows.push_back({wallMsecsOf(sample.time), sample.value});
  return true;
}

}  // namespace kvel
