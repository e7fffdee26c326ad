/*
 * Stores nodes in a hash keyed by NodeId. Each node is held through a shared pointer, so a
 * reference returned by add stays valid as the hash grows. addReference records every reference
 * twice: forward on the source and inverse on the target. That lets isSubtypeOf climb the type
 * tree through inverse HasSubtype references. readAttribute turns an attribute id into a DataValue
 * from the node's fields and answers only the attributes the node's class has.
 */
#include "opc/ua/address/UaAddressSpace.h"

#include "opc/ua/encoding/UaStatus.h"

namespace kvel::ua {

namespace {
// good carries only a value, with status and timestamps empty. bad carries only a status code.
DataValue good(Variant value) { return DataValue{std::move(value), std::nullopt, std::nullopt, std::nullopt}; }
DataValue bad(std::uint32_t code) { return DataValue{std::nullopt, code, std::nullopt, std::nullopt}; }

bool isVariableLike(NodeClass c) { return c == NodeClass::Variable || c == NodeClass::VariableType; }
bool isType(NodeClass c) {
  return c == NodeClass::ObjectType || c == NodeClass::VariableType || c == NodeClass::ReferenceType ||
         c == NodeClass::DataType;
}
// Access level bits: a historizing variable reads as 1 | 4 = 5, any other variable as 1.
constexpr std::uint8_t kCurrentRead = 1;
constexpr std::uint8_t kHistoryRead = 4;
}  // namespace

const UaNode* UaAddressSpace::find(const NodeId& id) const {
  // Null for an id that was never added.
  const auto it = m_nodes.constFind(id);
  return it == m_nodes.cend() ? nullptr : it->get();
}

UaNode& UaAddressSpace::add(UaNode node) {
  // A node added with an id already present replaces the earlier entry, because QHash::insert
  // overwrites.
  auto stored = std::make_shared<UaNode>(std::move(node));
  UaNode& ref = *stored;
  m_nodes.insert(ref.id, stored);
  return ref;
}

void UaAddressSpace::addReference(const NodeId& source, std::uint32_t type, const NodeId& target) {
  const NodeId typeId = NodeId::numericId(type);
  // Both lists are updated so that browsing works in either direction. For example, Organizes from
  // a folder to a variable shows forward on the folder and inverse on the variable.
  m_nodes.value(source)->references.push_back(UaReference{typeId, true, target});
  m_nodes.value(target)->references.push_back(UaReference{typeId, false, source});
}

// Climbs from type to its supertype, found through an inverse HasSubtype reference, until base is
// met. type equal to base is true at once. For example, DataItemType reaches BaseDataVariableType
// in one step. An unknown node, or a node with no supertype, ends the climb with false.
bool UaAddressSpace::isSubtypeOf(const NodeId& type, const NodeId& base) const {
  NodeId current = type;
  // The type tree has no loops, but a bound keeps a faulty one from hanging.
  for (int depth = 0; depth < 32; ++depth) {
    if (current == base) return true;
    const UaNode* node = find(current);
    if (!node) return false;
    // Only the first inverse HasSubtype reference found is followed.
    const auto parent = std::find_if(node->references.begin(), node->references.end(), [](const UaReference& r) {
      return !r.forward && r.type == NodeId::numericId(id::HasSubtype);
    });
    if (parent == node->references.end()) return false;
    current = parent->target;
  }
  return false;
}

DataValue UaAddressSpace::readAttribute(const UaNode& node, std::uint32_t attributeId) const {
  // Ids with no case, and cases whose node-class test fails, break out of the switch and end in
  // Bad_AttributeIdInvalid.
  switch (static_cast<AttributeId>(attributeId)) {
    case AttributeId::NodeId: return good(Variant::scalar(BuiltinType::NodeId, node.id));
    case AttributeId::NodeClass:
      return good(Variant::scalar(BuiltinType::Int32, static_cast<std::int32_t>(node.nodeClass)));
    case AttributeId::BrowseName: return good(Variant::scalar(BuiltinType::QualifiedName, node.browseName));
    case AttributeId::DisplayName: return good(Variant::scalar(BuiltinType::LocalizedText, node.displayName));
    // Every node reads an empty description and a write mask of 0.
    case AttributeId::Description: return good(Variant::scalar(BuiltinType::LocalizedText, LocalizedText{}));
    case AttributeId::WriteMask:
    case AttributeId::UserWriteMask: return good(Variant::scalar(BuiltinType::UInt32, std::uint32_t{0}));
    case AttributeId::IsAbstract:
      if (isType(node.nodeClass)) return good(Variant::scalar(BuiltinType::Boolean, node.isAbstract));
      break;
    case AttributeId::Symmetric:
      if (node.nodeClass == NodeClass::ReferenceType)
        return good(Variant::scalar(BuiltinType::Boolean, node.symmetric));
      break;
    case AttributeId::InverseName:
      // Answered only when an inverse name was set; otherwise Bad_AttributeIdInvalid.
      if (node.nodeClass == NodeClass::ReferenceType && !node.inverseName.isEmpty())
        return good(Variant::scalar(BuiltinType::LocalizedText, LocalizedText{{}, node.inverseName}));
      break;
    case AttributeId::EventNotifier:
      if (node.nodeClass == NodeClass::Object) return good(Variant::scalar(BuiltinType::Byte, std::uint8_t{0}));
      break;
    case AttributeId::Value:
      // An item variable has no callback, so it lands on Bad_AttributeIdInvalid here.
      if (node.value) return good(node.value());
      break;
    case AttributeId::DataType:
      if (isVariableLike(node.nodeClass)) return good(Variant::scalar(BuiltinType::NodeId, node.dataType));
      break;
    case AttributeId::ValueRank:
      if (isVariableLike(node.nodeClass)) return good(Variant::scalar(BuiltinType::Int32, node.valueRank));
      break;
    case AttributeId::ArrayDimensions:
      if (isVariableLike(node.nodeClass)) {
        std::vector<Scalar> dimensions;
        // Only valueRank 1 gets a dimension, a single 0 for an unknown length. Scalars (-1) and
        // other ranks read as an empty array.
        if (node.valueRank == 1) dimensions.push_back(std::uint32_t{0});
        return good(Variant::array(BuiltinType::UInt32, std::move(dimensions)));
      }
      break;
    case AttributeId::AccessLevel:
    case AttributeId::UserAccessLevel:
      if (node.nodeClass == NodeClass::Variable)
        return good(
            Variant::scalar(BuiltinType::Byte, std::uint8_t(kCurrentRead | (node.historizing ? kHistoryRead : 0))));
      break;
    case AttributeId::MinimumSamplingInterval:
      if (node.nodeClass == NodeClass::Variable) return good(Variant::scalar(BuiltinType::Double, 0.0));
      break;
    case AttributeId::Historizing:
      if (node.nodeClass == NodeClass::Variable) return good(Variant::scalar(BuiltinType::Boolean, node.historizing));
      break;
    // Always ends in Bad_AttributeIdInvalid.
    case AttributeId::ContainsNoLoops: break;
  }
  return bad(status::BadAttributeIdInvalid);
}

}  // namespace kvel::ua
