#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace kvel {

// The legend of one chart, beside it: a mark in each series' colour and the series' title, in
// as many columns as the height needs, so that every series of the chart is listed.
class TrendLegend final : public QWidget {
  Q_OBJECT
 public:
  struct Entry {
    QColor colour;
    QString title;
  };

  explicit TrendLegend(QWidget* parent = nullptr);

  void setEntries(std::vector<Entry> entries);
  const std::vector<Entry>& entries() const { return m_entries; }
  // The width that lists every entry at the given height; 0 without entries.
  int widthFor(int height) const;
  // Where entry i is drawn at the legend's present size.
  QRect entryRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int rowsFor(int height) const;
  int lineHeight() const;
  int columnWidth() const;

  std::vector<Entry> m_entries;
};

}  // namespace kvel
