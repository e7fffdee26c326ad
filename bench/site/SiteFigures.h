#pragma once

#include "tools/simulator/RequestTimes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kvel::bench {

// One line's requests over the steady window, as its simulator recorded them.
struct LineFigures {
  sim::GapSummary gaps;
  double rateRatio = 0.0;  // requests a second over the configured rate
};
LineFigures lineFigures(const std::vector<sim::Request>& requests, double fromMs, double toMs, double pollSeconds);

// What the write cycles left in the archive: one time stamp per cycle.
struct ArchivedCycles {
  std::int64_t cycles = 0;
  std::int64_t rows = 0;
  std::int64_t incomplete = 0;  // cycles with fewer rows than watched values
  double largestStepMs = 0.0;   // between consecutive cycle stamps
  QString error;
};
// Counts the cycles stamped at or after `since`: an archive the run started from holds earlier ones.
ArchivedCycles archivedCycles(const QString& archivePath, std::int64_t rowsPerCycle, const QDateTime& since);

// Rows an earlier run left waiting in a spool folder.
std::int64_t spooledRows(const QString& spoolFolder);

// Lines of the diagnostic log files in the folder that hold the text.
int logLinesHolding(const QString& logFolder, const QString& text);

}  // namespace kvel::bench
