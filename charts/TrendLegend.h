#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace kvel {

// The legend of one chart, beside it: a mark in each series' colour and line style and the
// series' title, in as many columns as the height needs, so that every series of the chart is
// listed. A title longer than its column is cut with an ellipsis; its tool tip is the whole.
class TrendLegend final : public QWidget {
  Q_OBJECT
 public:
  struct Entry {
    QColor colour;
    QString title;
    Qt::PenStyle style = Qt::SolidLine;
  };

  explicit TrendLegend(QWidget* parent = nullptr);

  void setEntries(std::vector<Entry> entries);
  const std::vector<Entry>& entries() const { return m_entries; }
  // The width that lists every entry at the given height, each title up to a bounded width;
  // 0 without entries.
  int widthFor(int height) const;
  // Where entry i is drawn at the legend's present size.
  QRect entryRect(int index) const;
  // Entry i's title as drawn at the present size.
  QString shownTitle(int index) const;
  // The whole title of the entry at the point, or empty.
  QString toolTipAt(QPoint point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int rowsFor(int height) const;
  int columnsFor(int height) const;
  int lineHeight() const;
  int columnWidth() const;

  std::vector<Entry> m_entries;
};

}  // namespace kvel
