#pragma once

#include "app/ImageIndex.h"
#include "config/TreeSelection.h"

#include <QTreeWidget>

#include <functional>

namespace kvel {

class Configuration;
struct ConnectionPoint;
class ImageList;

// The configuration as connection points with their devices beneath.
class ConfigTree final : public QTreeWidget {
  Q_OBJECT

 public:
  ConfigTree(const ImageList& images, QWidget* parent);

  // Selects the node of (point, device), the point's node for device -1, or the first node;
  // a tree of fewer than two nodes keeps nothing selected.
  void rebuild(const Configuration& configuration, int pointIndex, int deviceIndex);
  // The picture of every node from the line state of its point and the answers of its device.
  void refreshPictures(const Configuration& configuration,
                       const std::function<ImageIndex(const ConnectionPoint&)>& pointPicture);
  // The tool tip of every point's node: its whole name, then the given text by point index.
  void refreshToolTips(const std::function<QString(int pointIndex)>& pointToolTip);
  static TreeSelection nodeOf(const QTreeWidgetItem* item);
  // Only a selected node counts: the view makes the first node current without selecting it
  // when it takes the focus, and a current node alone is not the operator's choice.
  QTreeWidgetItem* selectedNodeItem() const;
  TreeSelection selectedNode() const { return nodeOf(selectedNodeItem()); }

 private:
  QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, TreeSelection node);
  void setPicture(QTreeWidgetItem* item, ImageIndex picture);

  const ImageList& m_images;
};

}  // namespace kvel
