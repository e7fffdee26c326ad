/*
 * Builds the item tree under Objects: a root folder, then a point folder and a device folder for
 * each item ID that splits into three parts, with one Float variable per item. FolderMaker
 * remembers each folder it made by parent and name, so items of the same point and device share
 * folders. It numbers the folders from 1 in namespace 1.
 */
#include "opc/ua/address/UaItemNodes.h"

#include <map>
#include <tuple>

namespace kvel::ua {

namespace {
NodeId ns0(std::uint32_t n) { return NodeId::numericId(n); }

class FolderMaker {
 public:
  explicit FolderMaker(UaAddressSpace& space) : m_space(space) {}

  NodeId folder(const NodeId& parent, const QString& name) {
    // Keyed by the parent's namespace and numeric part plus the name. Every parent here is a
    // numeric id, so the string part is not needed.
    const auto key = std::tuple{parent.ns, parent.numeric, name};
    const auto found = m_folders.find(key);
    if (found != m_folders.end()) return found->second;
    UaNode node;
    // The first folder made, the root, gets ns=1;i=1; later folders get 2, 3 and so on.
    node.id = NodeId::numericId(++m_lastId, kItemNamespace);
    node.nodeClass = NodeClass::Object;
    node.browseName = QualifiedName{kItemNamespace, name};
    node.displayName = LocalizedText{{}, name};
    node.typeDefinition = ns0(id::FolderType);
    const NodeId id = m_space.add(std::move(node)).id;
    m_space.addReference(parent, id::Organizes, id);
    m_space.addReference(id, id::HasTypeDefinition, ns0(id::FolderType));
    m_folders.emplace(key, id);
    return id;
  }

 private:
  UaAddressSpace& m_space;
  std::map<std::tuple<std::uint16_t, std::uint32_t, QString>, NodeId> m_folders;
  std::uint32_t m_lastId = 0;
};
}  // namespace

// For example, "(A).(B).T" has its first ")." at index 2 and its second at 6. That gives point
// "(A)", device "(B)" and parameter "T". With fewer than two ")." the whole ID is the parameter.
ItemIdParts splitItemId(const QString& itemId) {
  const qsizetype first = itemId.indexOf(QLatin1String(")."));
  const qsizetype second = first < 0 ? -1 : itemId.indexOf(QLatin1String(")."), first + 2);
  if (second < 0) return ItemIdParts{{}, {}, itemId};
  return ItemIdParts{itemId.left(first + 1), itemId.mid(first + 2, second - first - 1), itemId.mid(second + 2)};
}

void addItemNodes(UaAddressSpace& space, const std::vector<ItemInfo>& items, bool historizing) {
  FolderMaker folders(space);
  const NodeId root = folders.folder(ns0(id::ObjectsFolder), kItemRootName);
  for (const ItemInfo& item : items) {
    const NodeId itemNode = NodeId::stringId(kItemNamespace, item.id);
    if (space.find(itemNode)) continue;  // the toolkit keeps IDs unique; a repeat would be a fault there
    const ItemIdParts parts = splitItemId(item.id);
    NodeId parent = root;
    // Only IDs that split get point and device folders; the others hang directly under the root.
    if (!parts.point.isEmpty()) parent = folders.folder(folders.folder(root, parts.point), parts.device);
    UaNode node;
    node.id = itemNode;
    node.nodeClass = NodeClass::Variable;
    node.browseName = QualifiedName{kItemNamespace, parts.parameter};
    node.displayName = LocalizedText{{}, parts.parameter};
    node.typeDefinition = ns0(id::DataItemType);
    // Every item is Float, matching itemDataValue, which yields values only of that type.
    node.dataType = ns0(id::Float);
    node.item = item.handle;
    node.historizing = historizing;
    space.add(std::move(node));
    space.addReference(parent, id::Organizes, itemNode);
    space.addReference(itemNode, id::HasTypeDefinition, ns0(id::DataItemType));
  }
}

}  // namespace kvel::ua
