/*
 * Shows the watched parameters of one tree node as table rows of name, value, quality and read
 * time. fill rebuilds the rows through forEachParameterRow and keeps m_rowKeys and m_rows parallel
 * to them. refresh stores a closure and rewrites only the visible rows. The vertical scroll bar
 * replays that closure, so rows scrolled into view are rewritten at once. fitColumns sizes the
 * columns to their contents and lets the name column give way, while keepMinimumWidth holds the
 * operator's drags at each column's floor.
 */
#include "app/ParameterList.h"

#include "app/ImageList.h"
#include "app/ParameterRows.h"
#include "config/Configuration.h"
#include "config/Limits.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace kvel {
namespace {

// width is the column's first width and fitColumns' floor for the name column. minimumWidth is the
// floor for a drag, where 0 sets none.
struct ColumnLayout {
  const char16_t* title;
  int width;
  int minimumWidth;
};

// Entry order must match the Column enum, because columns are looked up by its values.
constexpr std::array<ColumnLayout, 4> kColumns{{
    {u"Название", 150, 0},
    {u"Значение", 100, 70},
    {u"Качество", 80, 80},
    {u"Время", 130, 50},
}};

// The longest name the first position of the panel is meant to show in full.
constexpr int kFullNameLength = 30;
// Check box, picture and the cell's margins beside the name's text.
constexpr int kNameDecorationWidth = 48;
// Added once per column in widthForFullRows.
constexpr int kCellMargins = 12;

// Cells are selectable but never editable. setItem hands them to the table.
QTableWidgetItem* cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

ParameterList::ParameterList(const ImageList& images, QWidget* parent) : QTableWidget(parent), m_images(images) {
  setObjectName(QStringLiteral("List"));
  setColumnCount(static_cast<int>(kColumns.size()));
  for (int c = 0; c < columnCount(); ++c) {
    const ColumnLayout& layout = kColumns[static_cast<std::size_t>(c)];
    setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf16(layout.title)));
    setColumnWidth(c, layout.width);
  }
  horizontalHeaderItem(ValueColumn)->setTextAlignment(Qt::AlignCenter);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(18);
  setShowGrid(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  // Without this, rows scrolled into view would keep stale values until the next refresh.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (m_refreshInView) m_refreshInView();
  });
  // setColumnWidth inside keepMinimumWidth fires sectionResized again with the minimum, which then
  // passes the check, so the call does not repeat.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int newSize) { keepMinimumWidth(column, newSize); });
}

int ParameterList::widthForFullRows() const {
  const QFontMetrics metrics(font());
  const QLocale locale;
  // Samples of the widest expected contents: 30 letters of name, a seven-digit negative value with
  // three decimals, the not-connected quality text and a read time.
  const QString samples[] = {QString(kFullNameLength, QChar(u'о')), valueText(-9999999.0f, locale),
                             qualityText(QualityNotConnected), readTimeText(46000.5, locale)};
  // Starts from the name's check box and picture, both frames and the scroll bar, then adds each
  // sample's advance plus 12 pixels of margins.
  int total = kNameDecorationWidth + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
  for (const QString& text : samples) total += metrics.horizontalAdvance(text) + kCellMargins;
  return total;
}

void ParameterList::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  fitColumns();
}

// For example, a 500-pixel viewport with the other columns at 100, 80 and 130 leaves room 190. A
// name column of 250 shrinks to 190. With room 120 it stays at 150, and the table scrolls sideways
// instead.
void ParameterList::fitColumns() {
  resizeColumnsToContents();
  int others = 0;
  for (int c = ValueColumn; c < columnCount(); ++c) others += columnWidth(c);
  const int room = viewport()->width() - others;
  if (columnWidth(NameColumn) > room) setColumnWidth(NameColumn, std::max(room, kColumns[NameColumn].width));
}

// Only the value, quality and time columns are measured, so a long name never causes a refit. The
// grid line adds one pixel to each cell's hint.
bool ParameterList::valuesOutgrewColumns(RowRange rows) const {
  const int grid = showGrid() ? 1 : 0;
  for (int c = ValueColumn; c < columnCount(); ++c)
    for (int row = rows.first; row <= rows.last; ++row)
      if (sizeHintForIndex(model()->index(row, c)).width() + grid > columnWidth(c)) return true;
  return false;
}

void ParameterList::keepMinimumWidth(int column, int newSize) {
  // Guards against a header section outside the four known columns.
  if (column < 0 || column >= static_cast<int>(kColumns.size())) return;
  const int minimum = kColumns[static_cast<std::size_t>(column)].minimumWidth;
  if (newSize < minimum) setColumnWidth(column, minimum);
}

void ParameterList::clearRows() {
  // The closure is dropped before the rows go, so scroll changes while the table empties do not
  // rewrite rows that are being removed.
  m_refreshInView = nullptr;
  setRowCount(0);
  m_rowKeys.clear();
  m_rows.clear();
}

std::vector<TickedRow> ParameterList::tickedRows() const {
  std::vector<TickedRow> ticked;
  // Bounded by both counts. m_rows index k belongs to row k.
  for (int row = 0; row < rowCount() && row < static_cast<int>(m_rows.size()); ++row)
    if (item(row, NameColumn)->checkState() == Qt::Checked) ticked.push_back(m_rows[static_cast<std::size_t>(row)]);
  return ticked;
}

void ParameterList::fill(const Configuration& configuration, const DeviceCatalog& catalog, TreeSelection node) {
  clearRows();
  forEachParameterRow(configuration, catalog, node.point, node.device, [&](const ParameterRow& parameter) {
    const int row = rowCount();
    insertRow(row);
    m_rowKeys.append(parameter.key);
    m_rows.push_back({parameter.key, parameter.deviceName, parameter.parameterName});
    // The row key is also kept in the name cell's UserRole.
    QTableWidgetItem* name = cell(parameter.caption);
    name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
    name->setCheckState(Qt::Unchecked);
    name->setData(Qt::UserRole, parameter.key);
    // The name column gives way first: the whole name stays readable here.
    name->setToolTip(parameter.caption);
    setItem(row, NameColumn, name);
    // "неизвестно" stays in the quality cell until the store holds a known quality. Value and time
    // are overwritten right below.
    QTableWidgetItem* value = cell(kUnknownText);
    value->setTextAlignment(Qt::AlignCenter);
    setItem(row, ValueColumn, value);
    setItem(row, QualityColumn, cell(kUnknownText));
    setItem(row, TimeColumn, cell(kUnknownText));
    showStoreEntry(row, configuration, parameter.point, parameter.device, parameter.code);
  });
  fitColumns();
}

void ParameterList::refresh(const Configuration& configuration, const DeviceCatalog& catalog, TreeSelection node) {
  // The closure keeps references to configuration and catalog. They must stay valid until the next
  // refresh or clearRows replaces the closure.
  m_refreshInView = [this, &configuration, &catalog, node] { refreshRowsInView(configuration, catalog, node); };
  m_refreshInView();
}

// A full point's node has 4,096 rows: rewriting and measuring them all every second held the
// poll ticks back. Rows scrolled into view are rewritten at once.
void ParameterList::refreshRowsInView(const Configuration& configuration, const DeviceCatalog& catalog,
                                      TreeSelection node) {
  // The row counter walks the node in the same order as fill, so counter k is table row k. Rows
  // past the table's end are never in the range, so they are skipped.
  const RowRange rows = rowsInView();
  int row = 0;
  forEachParameterRow(configuration, catalog, node.point, node.device, [&](const ParameterRow& parameter) {
    if (row >= rows.first && row <= rows.last)
      showStoreEntry(row, configuration, parameter.point, parameter.device, parameter.code);
    ++row;
  });
  // Widths the operator chose stay until a value no longer fits them.
  if (valuesOutgrewColumns(rows)) fitColumns();
}

ParameterList::RowRange ParameterList::rowsInView() const {
  const int last = rowCount() - 1;
  if (!isVisible()) return {0, last};
  // rowAt gives -1 where no row lies. An empty top means row 0, and a bottom edge below the last
  // row means the last row. An empty table gives the empty range 0..-1.
  const int top = rowAt(0);
  const int bottom = rowAt(viewport()->height() - 1);
  return {top < 0 ? 0 : top, bottom < 0 ? last : bottom};
}

void ParameterList::showStoreEntry(int row, const Configuration& configuration, int point, int device, int code) {
  const Device& record = configuration.points[point].devices[device];
  const QLocale locale;
  item(row, ValueColumn)->setText(valueText(record.values[code], locale));
  const std::int16_t quality = record.qualities[code];
  // An unknown quality leaves the previous quality text and icon in place.
  if (isKnownQuality(quality)) {
    item(row, QualityColumn)->setText(qualityText(quality));
    item(row, NameColumn)->setIcon(m_images.icon(qualityImage(quality)));
  }
  item(row, TimeColumn)->setText(readTimeText(record.readTimes[code], locale));
}

}  // namespace kvel
