/*
 * Builds the archive's SQL text: the date-time literal, and the VALS insert and delete statements
 * that embed it.
 */
#include "archive/SqlText.h"

#include "archive/ValueLiteral.h"

namespace kvel {

QString FormatDbTime(const QDateTime& localTime) {
  const QDate date = localTime.date();
  const QTime time = localTime.time();
  return QStringLiteral("%1.%2.%3 %4:%5:%6.%7")
      .arg(date.year())
      .arg(date.month())
      .arg(date.day())
      .arg(time.hour())
      .arg(time.minute())
      .arg(time.second())
      .arg(time.msec(), 3, 10, QLatin1Char('0'));
}

QString insertStatement(const QString& archiveId, const QDateTime& localTime, float value) {
  return QStringLiteral("INSERT INTO VALS VALUES ('") + archiveId + QStringLiteral("', '") + FormatDbTime(localTime) +
         QStringLiteral("', ") + valueLiteral(value) + QStringLiteral(");");
}

QString deleteStatement(const QDateTime& cutoff) {
  // The comparison is strict, so rows stamped exactly at the cutoff stay.
  return QStringLiteral("DELETE FROM VALS WHERE DT < '") + FormatDbTime(cutoff) + QStringLiteral("';");
}

}  // namespace kvel
