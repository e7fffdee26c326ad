#pragma once

#include "opc/OpcTypes.h"
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaTypes.h"

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace kvel::ua {

struct UaReference {
  NodeId type;
  bool forward = true;
  NodeId target;
};

struct UaNode {
  NodeId id;
  NodeClass nodeClass = NodeClass::Object;
  QualifiedName browseName;
  LocalizedText displayName;
  NodeId typeDefinition;  // objects and variables
  std::vector<UaReference> references;
  // Variables and variable types.
  NodeId dataType;
  std::int32_t valueRank = -1;
  std::function<Variant()> value;  // variables of the server itself
  ItemHandle item = 0;             // item variables: the value comes from the toolkit
  bool historizing = false;        // item variables whose history can be read
  // Types.
  bool isAbstract = false;
  bool symmetric = false;
  QString inverseName;
};

// The nodes and their references, both directions kept. Built once, then only read.
class UaAddressSpace {
 public:
  const UaNode* find(const NodeId& id) const;
  UaNode& add(UaNode node);
  // Adds the forward reference to `source` and the inverse one to `target`; both must exist.
  void addReference(const NodeId& source, std::uint32_t type, const NodeId& target);
  bool isSubtypeOf(const NodeId& type, const NodeId& base) const;
  // Every attribute but the Value of items; a missing attribute reads as Bad_AttributeIdInvalid.
  DataValue readAttribute(const UaNode& node, std::uint32_t attributeId) const;
  std::size_t size() const { return m_nodes.size(); }

 private:
  QHash<NodeId, std::shared_ptr<UaNode>> m_nodes;
};

}  // namespace kvel::ua
