/*
 * Maps a depth index to its list text and its purge cutoff: depths 1 to 5 step back a fixed number
 * of days, and depth 6 steps back twelve calendar months.
 */
#include "archive/ArchiveDepth.h"

namespace kvel {

QStringList archiveDepthTexts() {
  return {
      QStringLiteral("без ограничений"), QStringLiteral("сутки"),   QStringLiteral("неделя"), QStringLiteral("месяц"),
      QStringLiteral("квартал"),         QStringLiteral("полгода"), QStringLiteral("год")};
}

QDateTime purgeCutoff(const QDateTime& now, int archiveDepth) {
  switch (archiveDepth) {
    case 1: return now.addDays(-1);
    case 2: return now.addDays(-7);
    // A month counts as 31 days and a quarter as 93.
    case 3: return now.addDays(-31);
    case 4: return now.addDays(-93);
    case 5: return now.addDays(-183);
    case 6: return now.addMonths(-12);
    default: return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
  }
}

}  // namespace kvel
