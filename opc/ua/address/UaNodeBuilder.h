/*
 * Helpers for building namespace-0 nodes. named makes a node whose numeric id, browse name and
 * display name come from the arguments. Builder adds objects, variables and types to an address
 * space, together with the references that place them. Each Builder call needs its parent,
 * supertype or type definition to be in the space already, because addReference updates both ends.
 */
#pragma once

#include "opc/ua/address/UaAddressSpace.h"

#include <functional>

namespace kvel::ua::standard {

inline NodeId ns0(std::uint32_t n) { return NodeId::numericId(n); }

inline UaNode named(std::uint32_t n, NodeClass nodeClass, const QString& name) {
  UaNode node;
  node.id = ns0(n);
  node.nodeClass = nodeClass;
  node.browseName = QualifiedName{0, name};
  node.displayName = LocalizedText{{}, name};
  return node;
}

// Adds nodes of namespace 0 with their references and type definitions.
struct Builder {
  UaAddressSpace& space;

  void object(std::uint32_t n, const QString& name, std::uint32_t type, std::uint32_t parent, std::uint32_t reference) {
    UaNode node = named(n, NodeClass::Object, name);
    node.typeDefinition = ns0(type);
    space.add(std::move(node));
    // The parent links to the new object through the given reference type, for example
    // HasComponent.
    space.addReference(ns0(parent), reference, ns0(n));
    space.addReference(ns0(n), id::HasTypeDefinition, ns0(type));
  }
  void variable(std::uint32_t n, const QString& name, std::uint32_t dataType, std::uint32_t type, std::uint32_t parent,
                std::function<Variant()> value, std::int32_t valueRank = -1) {
    UaNode node = named(n, NodeClass::Variable, name);
    node.typeDefinition = ns0(type);
    node.dataType = ns0(dataType);
    node.valueRank = valueRank;
    node.value = std::move(value);
    space.add(std::move(node));
    // A PropertyType variable hangs from its parent by HasProperty; any other variable by
    // HasComponent.
    space.addReference(ns0(parent), type == id::PropertyType ? id::HasProperty : id::HasComponent, ns0(n));
    space.addReference(ns0(n), id::HasTypeDefinition, ns0(type));
  }
  // A type under its supertype, or under a folder when `supertype` is 0.
  UaNode& type(std::uint32_t n, NodeClass nodeClass, const QString& name, std::uint32_t supertype,
               bool isAbstract = false, std::uint32_t folder = 0) {
    UaNode node = named(n, nodeClass, name);
    node.isAbstract = isAbstract;
    // Variable types get BaseDataType, so their DataType attribute reads as that.
    if (nodeClass == NodeClass::VariableType) node.dataType = ns0(id::BaseDataType);
    UaNode& added = space.add(std::move(node));
    // Types get no HasTypeDefinition. The stored node is returned so the caller can set fields
    // after adding it.
    if (supertype != 0) space.addReference(ns0(supertype), id::HasSubtype, ns0(n));
    if (folder != 0) space.addReference(ns0(folder), id::Organizes, ns0(n));
    return added;
  }
  void referenceType(std::uint32_t n, const QString& name, std::uint32_t supertype, bool isAbstract,
                     const QString& inverseName) {
    // Root reference types, those with supertype 0, go into the ReferenceTypes folder; the others
    // hang only under their supertype.
    type(n, NodeClass::ReferenceType, name, supertype, isAbstract, supertype == 0 ? id::ReferenceTypesFolder : 0)
        .inverseName = inverseName;
  }
};

}  // namespace kvel::ua::standard
