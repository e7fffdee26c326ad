/*
 * Shows the configuration as a one-column tree: one top-level node per connection point, with one
 * child per device. Each node stores its point and device indexes and its current picture in item
 * data roles. rebuild recreates every node and restores the selection. refreshPictures and
 * refreshToolTips match tree rows to configuration points by position, so they rely on the tree
 * having been rebuilt from that same configuration.
 */
#include "app/ConfigTree.h"

#include "app/ImageList.h"
#include "app/ParameterRows.h"
#include "config/Configuration.h"
#include "config/FixedName.h"

#include <QHeaderView>

namespace kvel {
namespace {

constexpr int kIndent = 19;
// Custom roles at and above Qt::UserRole keep the indexes and picture number apart from the item's
// text, tool tip and icon.
constexpr int kPointRole = Qt::UserRole;
constexpr int kDeviceRole = Qt::UserRole + 1;
constexpr int kPictureRole = Qt::UserRole + 2;

}  // namespace

ConfigTree::ConfigTree(const ImageList& images, QWidget* parent) : QTreeWidget(parent), m_images(images) {
  setObjectName(QStringLiteral("Tree"));
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(kIndent);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The selection stays visible when the tree loses focus.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(colours);
}

QTreeWidgetItem* ConfigTree::addNode(QTreeWidgetItem* parent, const QString& text, TreeSelection node) {
  // A null parent makes a top-level node owned by the tree itself.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, text);
  // A name the panel cuts is read whole here.
  item->setToolTip(0, text);
  item->setData(0, kPointRole, node.point);
  // A point's own node stores device -1; a device node stores its index within the point.
  item->setData(0, kDeviceRole, node.device);
  setPicture(item, ImageGood);
  return item;
}

void ConfigTree::setPicture(QTreeWidgetItem* item, ImageIndex picture) {
  // A new item reads 0 from the empty role, which is also ImageFileNew, so the null-icon test
  // stops the first call from being skipped.
  if (item->data(0, kPictureRole).toInt() == picture && !item->icon(0).isNull()) return;
  item->setData(0, kPictureRole, static_cast<int>(picture));
  item->setIcon(0, m_images.icon(picture));
}

void ConfigTree::rebuild(const Configuration& configuration, int pointIndex, int deviceIndex) {
  clear();
  QTreeWidgetItem* remembered = nullptr;
  int nodes = 0;
  for (int i = 0; i < configuration.pointCount; ++i) {
    const ConnectionPoint& point = configuration.points[i];
    QTreeWidgetItem* pointItem = addNode(nullptr, fixedName(point.name), {i, -1});
    ++nodes;
    // The point's node is remembered only when no device was asked for, because a device match
    // below replaces it.
    if (i == pointIndex && deviceIndex == -1) remembered = pointItem;
    for (int j = 0; j < point.deviceCount; ++j) {
      QTreeWidgetItem* deviceItem = addNode(pointItem, fixedName(point.devices[j].name), {i, j});
      ++nodes;
      if (i == pointIndex && j == deviceIndex) remembered = deviceItem;
    }
  }
  expandAll();
  // With no nodes, or a single point without devices, nothing is made current.
  if (nodes < 2) return;
  setCurrentItem(remembered ? remembered : topLevelItem(0));
}

void ConfigTree::refreshPictures(const Configuration& configuration,
                                 const std::function<ImageIndex(const ConnectionPoint&)>& pointPicture) {
  // Both bounds hold, so a tree and a configuration of different sizes never index past either
  // one.
  for (int i = 0; i < topLevelItemCount() && i < configuration.pointCount; ++i) {
    const ConnectionPoint& point = configuration.points[i];
    QTreeWidgetItem* pointItem = topLevelItem(i);
    setPicture(pointItem, pointPicture(point));
    for (int j = 0; j < pointItem->childCount() && j < point.deviceCount; ++j)
      setPicture(pointItem->child(j), deviceImage(point.devices[j]));
  }
}

void ConfigTree::refreshToolTips(const std::function<QString(int pointIndex)>& pointToolTip) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* pointItem = topLevelItem(i);
    // The text is rebuilt from the node's name each time, so the appended part never piles up; an
    // unchanged tip is not reset.
    const QString text = pointItem->text(0) + QLatin1Char('\n') + pointToolTip(i);
    if (pointItem->toolTip(0) != text) pointItem->setToolTip(0, text);
  }
}

TreeSelection ConfigTree::nodeOf(const QTreeWidgetItem* item) {
  if (!item) return {};
  return {item->data(0, kPointRole).toInt(), item->data(0, kDeviceRole).toInt()};
}

QTreeWidgetItem* ConfigTree::selectedNodeItem() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  // The tree allows single selection only, so the first selected item is the only one.
  return selected.isEmpty() ? nullptr : selected.front();
}

}  // namespace kvel
