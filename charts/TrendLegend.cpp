#include "charts/TrendLegend.h"

#include "charts/TrendLook.h"

#include <QPainter>

#include <algorithm>

namespace kvel {

namespace {

constexpr int kPadding = 6;
constexpr int kMarkWidth = 14;
constexpr int kMarkGap = 4;
constexpr int kColumnGap = 10;
constexpr int kLineGap = 2;

}  // namespace

TrendLegend::TrendLegend(QWidget* parent) : QWidget(parent) {
  setFont(trendChartFont());
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
}

void TrendLegend::setEntries(std::vector<Entry> entries) {
  m_entries = std::move(entries);
  update();
}

int TrendLegend::lineHeight() const { return fontMetrics().height() + kLineGap; }

int TrendLegend::columnWidth() const {
  int widest = 0;
  for (const Entry& entry : m_entries) widest = std::max(widest, fontMetrics().horizontalAdvance(entry.title));
  return kMarkWidth + kMarkGap + widest + kColumnGap;
}

int TrendLegend::rowsFor(int height) const { return std::max(1, (height - 2 * kPadding) / lineHeight()); }

int TrendLegend::widthFor(int height) const {
  if (m_entries.empty()) return 0;
  const int count = static_cast<int>(m_entries.size());
  const int rows = rowsFor(height);
  const int columns = (count + rows - 1) / rows;
  return 2 * kPadding + columns * columnWidth();
}

QRect TrendLegend::entryRect(int index) const {
  const int rows = rowsFor(height());
  return {kPadding + (index / rows) * columnWidth(), kPadding + (index % rows) * lineHeight(),
          columnWidth() - kColumnGap, lineHeight() - kLineGap};
}

void TrendLegend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
    const QRect at = entryRect(i);
    const Entry& entry = m_entries[static_cast<std::size_t>(i)];
    const int middle = at.center().y();
    painter.fillRect(QRect(at.left(), middle - kTrendLineWidth, kMarkWidth, 2 * kTrendLineWidth), entry.colour);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(at.adjusted(kMarkWidth + kMarkGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, entry.title);
  }
}

}  // namespace kvel
