/*
 * Supplies the fixed look of the trend charts: series colours by slot, line styles for repeated
 * colours, the title font, chart titles, label precision and the text of value-axis labels. Each
 * function is a pure lookup or formatting step, and none of them shares state.
 */
#include "charts/TrendLook.h"

#include <algorithm>
#include <array>

namespace kvel {

namespace {
constexpr std::array<QRgb, kTrendColorCount> kSeriesColors{qRgb(255, 0, 0),   qRgb(0, 128, 0),     qRgb(0, 0, 0),
                                                           qRgb(0, 0, 255),   qRgb(255, 0, 255),   qRgb(0, 255, 255),
                                                           qRgb(128, 0, 128), qRgb(192, 220, 192), qRgb(166, 202, 240)};
}  // namespace

// Adding the count after the first remainder keeps negative slots in range: slot -1 gives -1, then
// 8, then 8, while slot 10 gives 1.
int trendColorIndex(int slot) { return ((slot % kTrendColorCount) + kTrendColorCount) % kTrendColorCount; }

QColor trendSeriesColor(int slot) { return QColor(kSeriesColors[static_cast<std::size_t>(trendColorIndex(slot))]); }

Qt::PenStyle trendRepeatStyle(int repeat) {
  constexpr std::array<Qt::PenStyle, 5> kStyles{Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                Qt::DashDotDotLine};
  // Counts past the last style keep dash-dot-dot, and negative counts draw solid: repeat 7 gives
  // index 4 and repeat -1 gives index 0.
  return kStyles[static_cast<std::size_t>(std::clamp(repeat, 0, static_cast<int>(kStyles.size()) - 1))];
}

QFont trendChartFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(13);
  font.setBold(true);
  return font;
}

QString trendChartTitle(int chart) {
  switch (chart) {
    case 0: return QStringLiteral("Уровень");
    case 1: return QStringLiteral("Давление");
    // Any chart number other than 0 and 1 gets the third title.
    default: return QStringLiteral("Температура");
  }
}

int trendLabelDecimals(int chart) { return chart == 1 ? 4 : 2; }

QString trendAxisLabel(double value, int decimals, QChar groupSeparator, QChar decimalPoint) {
  QString text = QString::number(value, 'f', decimals);
  // Trimming only when a point is present keeps the zeros of whole numbers such as "100".
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  // A small negative value rounds to a negative zero: -0.001 with two decimals gives "-0.00", is
  // trimmed to "-0" and becomes "0".
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  const bool negative = text.startsWith(QLatin1Char('-'));
  qsizetype point = text.indexOf(QLatin1Char('.'));
  if (point >= 0)
    text[point] = decimalPoint;
  else
    point = text.size();
  // A separator goes in every three digits left of the point, and the bound stops before the sign:
  // "-1234.5" gets one at index 2, giving "-1,234.5", while "-123" gets none.
  for (qsizetype at = point - 3; at > (negative ? 1 : 0); at -= 3) text.insert(at, groupSeparator);
  return text;
}

}  // namespace kvel
