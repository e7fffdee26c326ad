#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace kvel {

inline constexpr int kTrendLineWidth = 2;
inline constexpr int kTrendColorCount = 9;

// Slot s draws in entry s mod 9 of a fixed cycle: red, green, black, blue, fuchsia, aqua,
// purple, money green, sky blue.
QColor trendSeriesColor(int slot);
// Which entry of the cycle slot s draws in.
int trendColorIndex(int slot);

// The line style of a series whose colour is already used `repeat` times on its chart: solid
// for the first, then dashes, dots, dash-dot and dash-dot-dot, so that lines of one colour
// stay apart.
Qt::PenStyle trendRepeatStyle(int repeat);

// Titles and legends: bold Arial, 13 pixels high.
QFont trendChartFont();

// "Уровень", "Давление", "Температура" for charts 0, 1 and 2.
QString trendChartTitle(int chart);

// Most decimals a value-axis label shows: two, and four on the pressure chart.
int trendLabelDecimals(int chart);

// A value-axis label as "#,##0.##" (or "#,##0.####") writes it: grouped thousands, at least
// one digit before the point, at most that many decimals and no trailing zeros, with the
// given separators.
QString trendAxisLabel(double value, int decimals, QChar groupSeparator = QLatin1Char(','),
                       QChar decimalPoint = QLatin1Char('.'));

}  // namespace kvel
