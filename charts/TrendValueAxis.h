#pragma once

#include <QCategoryAxis>

namespace kvel {

// A value axis whose labels follow the chart's "#,##0.##" style (grouped thousands, no
// trailing zeros), placed on round values and rebuilt whenever the range or the room for
// labels changes.
class TrendValueAxis final : public QCategoryAxis {
  Q_OBJECT
 public:
  explicit TrendValueAxis(int decimals, QObject* parent = nullptr);

  // How many labels fit: one per this many pixels of axis length.
  void setAxisLength(qreal pixels);

 private:
  void relabel();

  int m_decimals = 2;
  int m_maxLabels = 8;
};

}  // namespace kvel
