/*
 * Rebuilds a category axis's labels as ticks formatted like the chart's other labels. The rebuild
 * runs whenever the range changes, or when a new axis length allows a different number of labels.
 */
#include "charts/TrendValueAxis.h"

#include "charts/TrendAxes.h"
#include "charts/TrendLook.h"

#include <QLocale>

#include <algorithm>

namespace kvel {

namespace {
constexpr qreal kPixelsPerLabel = 30.0;

QChar firstOr(const QString& text, QChar fallback) { return text.isEmpty() ? fallback : text.front(); }
}  // namespace

TrendValueAxis::TrendValueAxis(int decimals, QObject* parent) : QCategoryAxis(parent), m_decimals(decimals) {
  setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  connect(this, &QValueAxis::rangeChanged, this, &TrendValueAxis::relabel);
}

void TrendValueAxis::setAxisLength(qreal pixels) {
  // One label per 30 pixels and never fewer than two: 250 pixels gives 8 and 40 pixels gives 2. An
  // unchanged count skips the rebuild.
  const int fit = std::max(2, static_cast<int>(pixels / kPixelsPerLabel));
  if (fit == m_maxLabels) return;
  m_maxLabels = fit;
  relabel();
}

void TrendValueAxis::relabel() {
  for (const QString& label : categoriesLabels()) remove(label);
  const QLocale locale;
  // The locale's separators are used, falling back to ',' and '.' when the locale gives an empty
  // string.
  const QChar group = firstOr(locale.groupSeparator(), QLatin1Char(','));
  const QChar point = firstOr(locale.decimalPoint(), QLatin1Char('.'));
  // The first category starts at the axis minimum, and each tick then becomes a label placed at
  // its own value.
  setStartValue(min());
  for (const double tick : valueAxisTicks(min(), max(), m_maxLabels, m_decimals))
    append(trendAxisLabel(tick, m_decimals, group, point), tick);
}

}  // namespace kvel
