/*
 * Guards the per-point diagnostics and the list of polled lines with one mutex. reset creates an
 * entry for each listed point, and later updates apply only where such an entry exists.
 */
#include "acquisition/LineDiagnosticsBoard.h"

namespace kvel {

void LineDiagnosticsBoard::reset(const std::vector<DiagnosedLine>& lines) {
  const std::lock_guard lock(m_mutex);
  m_lines.clear();
  m_entries = {};
  for (const DiagnosedLine& line : lines) {
    // Points outside 0..kMaxPoints-1 are left out of both the list and the table.
    if (line.pointNumber < 0 || line.pointNumber >= kMaxPoints) continue;
    m_lines.push_back(line);
    m_entries[static_cast<std::size_t>(line.pointNumber)] = LineDiagnostics{};
  }
}

std::optional<LineDiagnostics> LineDiagnosticsBoard::diagnostics(int pointNumber) const {
  if (pointNumber < 0 || pointNumber >= kMaxPoints) return std::nullopt;
  const std::lock_guard lock(m_mutex);
  return m_entries[static_cast<std::size_t>(pointNumber)];
}

std::vector<DiagnosedLine> LineDiagnosticsBoard::lines() const {
  const std::lock_guard lock(m_mutex);
  return m_lines;
}

}  // namespace kvel
