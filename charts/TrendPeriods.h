#pragma once

#include <QDateTime>
#include <QStringList>

namespace kvel {

inline constexpr int kTrendPeriodCount = 8;

// The texts of the live-window list, index = GRAPH_PERIOD.
QStringList trendPeriodTexts();

// The live window as a negative number of minutes (-15 .. -1440); an index outside the list
// is taken as the first entry.
int chartWindowMinutes(int periodIndex);

// The index itself when it names an entry of the list, otherwise the first entry.
int validTrendPeriod(int periodIndex);

// The start of a window ending at end: end moved by windowMinutes (a negative count).
QDateTime windowStart(const QDateTime& end, int windowMinutes);

}  // namespace kvel
