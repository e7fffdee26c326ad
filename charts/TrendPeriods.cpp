/*
 * Maps an index of the live-window list to its text and to a window length in negative minutes,
 * and moves an end time back by that length.
 */
#include "charts/TrendPeriods.h"

#include <array>

namespace kvel {

namespace {
constexpr std::array<int, kTrendPeriodCount> kWindowMinutes{-15, -30, -60, -120, -240, -480, -720, -1440};
}  // namespace

QStringList trendPeriodTexts() {
  return {QStringLiteral("15 минут"), QStringLiteral("30 минут"), QStringLiteral("60 минут"),
          QStringLiteral("2 часа"),   QStringLiteral("4 часа"),   QStringLiteral("8 часов"),
          QStringLiteral("12 часов"), QStringLiteral("24 часа")};
}

// For example, -1 and 8 both give 0, so chartWindowMinutes(8) is -15.
int validTrendPeriod(int periodIndex) { return periodIndex >= 0 && periodIndex < kTrendPeriodCount ? periodIndex : 0; }

int chartWindowMinutes(int periodIndex) {
  return kWindowMinutes[static_cast<std::size_t>(validTrendPeriod(periodIndex))];
}

QDateTime windowStart(const QDateTime& end, int windowMinutes) {
  // The product is taken in 64 bits; a window of -120 ending at 12:00 starts at 10:00.
  return end.addSecs(static_cast<qint64>(windowMinutes) * 60);
}

}  // namespace kvel
