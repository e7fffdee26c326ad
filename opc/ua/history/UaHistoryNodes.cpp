/*
 * Adds the history capability nodes of namespace 0 to an address space: the three object types,
 * ServerCapabilities and HistoryServerCapabilities under Server, one property per capability, and
 * an AggregateFunctions folder with an object for each entry of kAggregateFunctions. objectType
 * and object do nothing when the node already exists, so nodes already present keep their
 * references. property adds its node without checking.
 */
#include "opc/ua/history/UaHistoryNodes.h"

#include "opc/ua/address/UaNodeBuilder.h"
#include "opc/ua/address/UaStandardNodes.h"

namespace kvel::ua {
namespace {

using standard::named;
using standard::ns0;

constexpr std::uint32_t kServerCapabilities = 2268, kServerCapabilitiesType = 2013;
constexpr std::uint32_t kHistoryServerCapabilities = 11192, kHistoryServerCapabilitiesType = 2330;
constexpr std::uint32_t kAggregateFunctionsFolder = 11201, kAggregateFunctionType = 2340;

void objectType(UaAddressSpace& space, std::uint32_t n, const QString& name) {
  // An existing type is left as it is, with its references.
  if (space.find(ns0(n))) return;
  space.add(named(n, NodeClass::ObjectType, name));
  // Each new type is placed under BaseObjectType by HasSubtype.
  space.addReference(ns0(id::BaseObjectType), id::HasSubtype, ns0(n));
}

void object(UaAddressSpace& space, std::uint32_t n, const QString& name, std::uint32_t type, std::uint32_t parent,
            std::uint32_t reference) {
  // An existing object keeps its parent and references; only a missing one is added, with its
  // parent link and type definition.
  if (space.find(ns0(n))) return;
  UaNode node = named(n, NodeClass::Object, name);
  node.typeDefinition = ns0(type);
  space.add(std::move(node));
  space.addReference(ns0(parent), reference, ns0(n));
  space.addReference(ns0(n), id::HasTypeDefinition, ns0(type));
}

void property(UaAddressSpace& space, std::uint32_t n, const QString& name, std::uint32_t parent, const Variant& value) {
  UaNode node = named(n, NodeClass::Variable, name);
  node.typeDefinition = ns0(id::PropertyType);
  // The data type follows the value: Boolean for a Boolean scalar, and UInt32 for anything else.
  node.dataType = ns0(value.type == BuiltinType::Boolean ? id::Boolean : id::UInt32);
  // The Variant is copied into the callback, so every read returns the same fixed value.
  node.value = [value] { return value; };
  space.add(std::move(node));
  space.addReference(ns0(parent), id::HasProperty, ns0(n));
  space.addReference(ns0(n), id::HasTypeDefinition, ns0(id::PropertyType));
}

}  // namespace

void addHistoryCapabilities(UaAddressSpace& space, std::uint32_t maxReturnDataValues) {
  objectType(space, kServerCapabilitiesType, QStringLiteral("ServerCapabilitiesType"));
  objectType(space, kHistoryServerCapabilitiesType, QStringLiteral("HistoryServerCapabilitiesType"));
  objectType(space, kAggregateFunctionType, QStringLiteral("AggregateFunctionType"));
  object(space, kServerCapabilities, QStringLiteral("ServerCapabilities"), kServerCapabilitiesType, id::Server,
         id::HasComponent);
  object(space, kHistoryServerCapabilities, QStringLiteral("HistoryServerCapabilities"), kHistoryServerCapabilitiesType,
         kServerCapabilities, id::HasComponent);
  const auto flag = [](bool on) { return Variant::scalar(BuiltinType::Boolean, on); };
  const std::pair<std::uint32_t, const char*> flags[] = {
      {11193, "AccessHistoryDataCapability"}, {11242, "AccessHistoryEventsCapability"},
      {11196, "InsertDataCapability"},        {11197, "ReplaceDataCapability"},
      {11198, "UpdateDataCapability"},        {11199, "DeleteRawCapability"},
      {11200, "DeleteAtTimeCapability"},      {11281, "InsertEventCapability"},
      {11282, "ReplaceEventCapability"},      {11283, "UpdateEventCapability"},
      {11502, "DeleteEventCapability"},       {11275, "InsertAnnotationCapability"},
      {19091, "ServerTimestampSupported"},
  };
  // Only data is read; the archive is never written through the endpoint.
  for (const auto& [n, name] : flags)
    property(space, n, QString::fromLatin1(name), kHistoryServerCapabilities, flag(n == 11193));
  // MaxReturnDataValues reports the caller's per-node limit. MaxReturnEventValues is 0, matching
  // event access being off above.
  property(space, 11273, QStringLiteral("MaxReturnDataValues"), kHistoryServerCapabilities,
           Variant::scalar(BuiltinType::UInt32, maxReturnDataValues));
  property(space, 11274, QStringLiteral("MaxReturnEventValues"), kHistoryServerCapabilities,
           Variant::scalar(BuiltinType::UInt32, std::uint32_t{0}));
  // The folder is typed FolderType, and each aggregate object is organized under it with type
  // AggregateFunctionType.
  object(space, kAggregateFunctionsFolder, QStringLiteral("AggregateFunctions"), id::FolderType,
         kHistoryServerCapabilities, id::HasComponent);
  for (const UaAggregateFunction& function : kAggregateFunctions)
    object(space, function.id, QString::fromLatin1(function.name), kAggregateFunctionType, kAggregateFunctionsFolder,
           id::Organizes);
}

}  // namespace kvel::ua
