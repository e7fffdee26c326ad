#pragma once

#include "app/ConfigTree.h"
#include "archive/TrendSlots.h"

#include <QLocale>
#include <QStringList>
#include <QTableWidget>

#include <functional>

namespace kvel {

class Configuration;
struct DeviceCatalog;
class ImageList;

// The watched parameters of the selected tree node with value, quality and read time. Each
// row carries a check box (the charts take the ticked rows) and its row key.
class ParameterList final : public QTableWidget {
  Q_OBJECT

 public:
  enum Column { NameColumn, ValueColumn, QualityColumn, TimeColumn };

  ParameterList(const ImageList& images, QWidget* parent);

  // Rebuilds the rows of the node; a node of no record leaves the list empty.
  void fill(const Configuration& configuration, const DeviceCatalog& catalog, TreeSelection node);
  // Rewrites the rows of the node in place from the store; rows that do not exist are skipped.
  void refresh(const Configuration& configuration, const DeviceCatalog& catalog, TreeSelection node);
  void clearRows();
  // Entry k belongs to row k.
  const QStringList& rowKeys() const { return m_rowKeys; }
  QString rowKey(int row) const { return m_rowKeys.value(row); }
  // The rows whose check box is ticked, in list order, for the charts.
  std::vector<TickedRow> tickedRows() const;
  // The width that shows the four columns in full with names of up to 30 characters.
  int widthForFullRows() const;

 protected:
  // Columns take the width of their contents; when the four do not fit the panel, the name
  // column gives way, never below its first width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct RowRange {
    int first = 0;
    int last = -1;
  };
  void refreshRowsInView(const Configuration& configuration, const DeviceCatalog& catalog, TreeSelection node);
  // All rows while the list is not shown.
  RowRange rowsInView() const;
  void fitColumns();
  bool valuesOutgrewColumns(RowRange rows) const;
  void showStoreEntry(int row, const Configuration& configuration, int point, int device, int code);
  void keepMinimumWidth(int column, int newSize);

  const ImageList& m_images;
  QStringList m_rowKeys;
  std::vector<TickedRow> m_rows;
  // The last refresh, for rows that come into view; the model outlives the list.
  std::function<void()> m_refreshInView;
};

}  // namespace kvel
