#pragma once

#include "config/Limits.h"
#include "core/LineDiagnostics.h"

#include <array>
#include <mutex>

namespace kvel {

// The diagnostics of every polled point, written by the poll scheduler on its thread and
// read from any thread.
class LineDiagnosticsBoard final : public LineDiagnosticsSource {
 public:
  // Starts every listed point afresh and forgets the others.
  void reset(const std::vector<DiagnosedLine>& lines);
  template <class Change>
  void update(int pointNumber, Change&& change) {
    if (pointNumber < 0 || pointNumber >= kMaxPoints) return;
    const std::lock_guard lock(m_mutex);
    if (auto& entry = m_entries[static_cast<std::size_t>(pointNumber)]) change(*entry);
  }

  std::optional<LineDiagnostics> diagnostics(int pointNumber) const override;
  std::vector<DiagnosedLine> lines() const override;

 private:
  mutable std::mutex m_mutex;
  std::vector<DiagnosedLine> m_lines;
  std::array<std::optional<LineDiagnostics>, kMaxPoints> m_entries;
};

}  // namespace kvel
