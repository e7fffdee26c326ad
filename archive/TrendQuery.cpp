#include "archive/TrendQuery.h"

namespace kvel {

QString trendSelectText(const QString& startLiteral, const QString& endLiteral, const QString& archiveId) {
  return QStringLiteral("SELECT DT, V FROM VALS WHERE DT > '") + startLiteral + QStringLiteral("' AND DT < '") +
         endLiteral + QStringLiteral("' AND ID = '") + archiveId + QStringLiteral("';");
}

QString trendSelectSinceText(const QString& sinceLiteral, const QString& endLiteral, const QString& archiveId) {
  return QStringLiteral("SELECT DT, V FROM VALS WHERE DT >= '") + sinceLiteral + QStringLiteral("' AND DT < '") +
         endLiteral + QStringLiteral("' AND ID = '") + archiveId + QStringLiteral("';");
}

}  // namespace kvel
