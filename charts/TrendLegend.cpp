/*
 * Paints a chart's legend as entries of a coloured line mark beside a title, filled top to bottom
 * and then left to right. The row count comes from the height and the column count from the number
 * of entries; widthFor tells the area how wide that should be, and columnWidth splits the width
 * actually given evenly between the columns. Titles that do not fit are elided and shown whole in
 * a tool tip.
 */
#include "charts/TrendLegend.h"

#include "charts/TrendLook.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace kvel {

namespace {

constexpr int kPadding = 6;
constexpr int kMarkWidth = 24;
constexpr int kMarkGap = 4;
constexpr int kColumnGap = 10;
constexpr int kLineGap = 2;
// Beyond this a title is cut: one long name must not squeeze the plot.
constexpr int kMostTitleWidth = 200;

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

// Rows that fit inside the padding, one at least: a height of 140 with a 14 pixel font gives lines
// of 16 and (140 - 12) / 16 = 8 rows.
int TrendLegend::rowsFor(int height) const { return std::max(1, (height - 2 * kPadding) / lineHeight()); }

int TrendLegend::columnsFor(int height) const {
  const int rows = rowsFor(height);
  // Ceiling division: 10 entries in 8 rows need 2 columns.
  return std::max(1, (static_cast<int>(m_entries.size()) + rows - 1) / rows);
}

int TrendLegend::widthFor(int height) const {
  // No entries ask for no width; when no legend has any, the area hides them all.
  if (m_entries.empty()) return 0;
  int widest = 0;
  for (const Entry& entry : m_entries) widest = std::max(widest, fontMetrics().horizontalAdvance(entry.title));
  // Two columns with a widest title of 150 give 12 + 2 * (24 + 4 + 150 + 10) = 388.
  return 2 * kPadding + columnsFor(height) * (kMarkWidth + kMarkGap + std::min(widest, kMostTitleWidth) + kColumnGap);
}

// The columns share what the legend was given.
int TrendLegend::columnWidth() const { return std::max(0, width() - 2 * kPadding) / columnsFor(height()); }

QRect TrendLegend::entryRect(int index) const {
  const int rows = rowsFor(height());
  // Entries run down a column first: with 8 rows, entry 9 sits in the second column's second row.
  // The height leaves out the gap between lines.
  return {kPadding + (index / rows) * columnWidth(), kPadding + (index % rows) * lineHeight(),
          std::max(0, columnWidth() - kColumnGap), lineHeight() - kLineGap};
}

QString TrendLegend::shownTitle(int index) const {
  const int room = entryRect(index).width() - kMarkWidth - kMarkGap;
  return fontMetrics().elidedText(m_entries[static_cast<std::size_t>(index)].title, Qt::ElideRight, std::max(0, room));
}

QString TrendLegend::toolTipAt(QPoint point) const {
  for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
    if (entryRect(i).contains(point)) return m_entries[static_cast<std::size_t>(i)].title;
  return {};
}

bool TrendLegend::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QString text = toolTipAt(help->pos());
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), text, this);
  // Handled in both cases, so the base class adds no tool tip of its own.
  return true;
}

void TrendLegend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
    const QRect at = entryRect(i);
    const Entry& entry = m_entries[static_cast<std::size_t>(i)];
    const int middle = at.center().y();
    // Flat caps keep the mark exactly kMarkWidth long.
    QPen mark(entry.colour, kTrendLineWidth, entry.style, Qt::FlatCap);
    painter.setPen(mark);
    painter.drawLine(at.left(), middle, at.left() + kMarkWidth, middle);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(at.adjusted(kMarkWidth + kMarkGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shownTitle(i));
  }
}

}  // namespace kvel
