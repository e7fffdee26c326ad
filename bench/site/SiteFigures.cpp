/*
 * Turns what a site run left behind into figures: one line's recorded requests into gap statistics
 * and a rate against the configured poll, the archive's VALS table into per-stamp row counts, a
 * spool folder into its waiting rows, and log files into a count of lines holding a text. Each
 * function reads only its own inputs and shares no state with the others.
 */
#include "SiteFigures.h"

#include "app/Settings.h"
#include "archive/ArchiveSpool.h"
#include "archive/FirebirdDatabase.h"
#include "core/Win1251.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>

namespace kvel::bench {

LineFigures lineFigures(const std::vector<sim::Request>& requests, double fromMs, double toMs, double pollSeconds) {
  LineFigures figures;
  figures.gaps = sim::summarizeGaps(requests, fromMs, toMs);
  // Rate over the window as a share of the configured one. Example: 601 requests over 60,000 ms at
  // a 0.1 s poll gives 600 / 60 * 0.1 = 1.0. A single request or a zero span leaves the ratio at
  // 0.
  if (figures.gaps.requests > 1 && figures.gaps.spanMs > 0.0)
    figures.rateRatio = static_cast<double>(figures.gaps.requests - 1) / (figures.gaps.spanMs / 1000.0) * pollSeconds;
  return figures;
}

ArchivedCycles archivedCycles(const QString& archivePath, std::int64_t rowsPerCycle, const QDateTime& since) {
  ArchivedCycles figures;
  std::vector<ArchiveSample> perStamp;  // V holds the count of rows of that stamp
  try {
    FirebirdDatabase database;
    database.attach(archivePath, kDefaultDbUserName, kDefaultDbPassword);
    database.start(FirebirdDatabase::Transaction::TR);
    // The stamp goes into the statement as literal text, in the same form the DT column is
    // compared against.
    const QString sinceText = since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    database.select(FirebirdDatabase::Transaction::TR,
                    QStringLiteral("SELECT DT, COUNT(*) AS V FROM VALS WHERE DT >= '%1' GROUP BY DT ORDER BY DT")
                        .arg(sinceText)
                        .toLatin1(),
                    perStamp);
    database.detach();
  } catch (const DatabaseError& error) {
    // On a database error the counts stay zero and only the error text is set.
    figures.error = error.text();
    return figures;
  }
  // Rows come ordered by DT, so each step is measured between neighbouring stamps. A stamp counts
  // as incomplete when it has fewer rows than rowsPerCycle.
  for (std::size_t i = 0; i < perStamp.size(); ++i) {
    const auto rows = static_cast<std::int64_t>(perStamp[i].value);
    figures.rows += rows;
    if (rows < rowsPerCycle) ++figures.incomplete;
    if (i > 0)
      figures.largestStepMs =
          std::max(figures.largestStepMs, static_cast<double>(perStamp[i - 1].time.msecsTo(perStamp[i].time)));
  }
  figures.cycles = static_cast<std::int64_t>(perStamp.size());
  return figures;
}

std::int64_t spooledRows(const QString& spoolFolder) {
  if (!QDir(spoolFolder).exists()) return 0;
  // The spool is opened with the largest int64 as its limit. A missing folder counts as 0 rows; a
  // spool that will not open gives -1.
  ArchiveSpool spool(spoolFolder, std::numeric_limits<std::int64_t>::max());
  return spool.open() ? spool.rows() : -1;
}

int logLinesHolding(const QString& logFolder, const QString& text) {
  // The log files are in Windows-1251, so the needle is encoded the same way and matched byte for
  // byte against each raw line.
  const QByteArray needle = toWin1251(text);
  int lines = 0;
  for (const QFileInfo& entry : QDir(logFolder).entryInfoList({QStringLiteral("*.txt")}, QDir::Files)) {
    QFile file(entry.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    while (!file.atEnd())
      if (file.readLine().contains(needle)) ++lines;
  }
  return lines;
}

}  // namespace kvel::bench
