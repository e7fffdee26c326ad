#pragma once

#include <QDateTime>
#include <QString>

namespace kvel {

// The date-time literal of every archive statement: year.month.day hour:minute:second.ms
// without leading zeros, except that the milliseconds always have three digits, because the
// database reads the digits after the seconds as a decimal fraction (".45" is 450 ms).
QString FormatDbTime(const QDateTime& localTime);

// INSERT INTO VALS VALUES ('000209', '2011.3.29 8:7:6.045', 25.5);
QString insertStatement(const QString& archiveId, const QDateTime& localTime, float value);

// DELETE FROM VALS WHERE DT < '2011.2.28 8:7:6.045';
QString deleteStatement(const QDateTime& cutoff);

}  // namespace kvel
