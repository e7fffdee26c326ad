#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace kvel {

// The locale's short date and long time, as the operator's regional settings show them.
// Qt's long time formats carry the time zone; the system's never did, so it is left out.
inline QString localeDateTimeText(QDate date, QTime time, const QLocale& locale) {
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1Char('t'));
  return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(time, timeFormat.trimmed());
}
inline QString localeDateTimeText(const QDateTime& when, const QLocale& locale) {
  return localeDateTimeText(when.date(), when.time(), locale);
}

}  // namespace kvel
