/*
 * Adds the standard Server model nodes: a few data, object and variable types, the
 * ServerCapabilities object with its properties, a ServerDiagnostics object, and the EnumStrings
 * of ServerState. The properties cover profiles, locales, sample rate, continuation points and
 * operation limits. addTypes runs first, so that type definitions exist before the objects and
 * variables that refer to them. The Server and ServerState nodes these hang under must already be
 * in the space.
 */
#include "opc/ua/address/UaServerModelNodes.h"

#include "opc/ua/address/UaNodeBuilder.h"

#include <tuple>

namespace kvel::ua {

namespace {
using standard::Builder;

// Reading and monitoring; no methods, queries, history or node management.
const QString kServerProfile = QStringLiteral("http://opcfoundation.org/UA-Profile/Server/MicroEmbeddedDevice");
// The toolkit's locales with a name of their own: Russian (Russia) and English (United States).
const QStringList kLocales = {QStringLiteral("ru-RU"), QStringLiteral("en-US")};
// Listed in the order of the standard ServerState enumeration, so entry i of EnumStrings names
// state value i.
const QStringList kServerStates = {"Running",  "Failed", "NoConfiguration",    "Suspended",
                                   "Shutdown", "Test",   "CommunicationFault", "Unknown"};

// Clamped to the UInt32 maximum: any larger limit reads as 4,294,967,295.
Variant uint32Of(std::size_t n) {
  return Variant::scalar(BuiltinType::UInt32, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)));
}

// Each type hangs under a supertype that must already exist; for example, OperationLimitsType goes
// under FolderType.
void addTypes(Builder& b) {
  using C = NodeClass;
  b.type(id::UInt16, C::DataType, "UInt16", id::UInteger);
  b.type(id::Duration, C::DataType, "Duration", id::Double);
  b.type(id::LocaleId, C::DataType, "LocaleId", id::String);
  b.type(id::ServerCapabilitiesType, C::ObjectType, "ServerCapabilitiesType", id::BaseObjectType);
  b.type(id::ServerDiagnosticsType, C::ObjectType, "ServerDiagnosticsType", id::BaseObjectType);
  b.type(id::OperationLimitsType, C::ObjectType, "OperationLimitsType", id::FolderType);
  b.type(id::DataItemType, C::VariableType, "DataItemType", id::BaseDataVariableType);
}

void addCapabilities(Builder& b, const UaServerLimits& limits) {
  b.object(id::ServerCapabilities, "ServerCapabilities", id::ServerCapabilitiesType, id::Server, id::HasComponent);
  b.variable(
      id::ServerProfileArray, "ServerProfileArray", id::String, id::PropertyType, id::ServerCapabilities,
      [] { return Variant::array(BuiltinType::String, {kServerProfile}); }, 1);
  b.variable(
      id::LocaleIdArray, "LocaleIdArray", id::LocaleId, id::PropertyType, id::ServerCapabilities,
      [] { return Variant::array(BuiltinType::String, std::vector<Scalar>(kLocales.begin(), kLocales.end())); }, 1);
  b.variable(id::MinSupportedSampleRate, "MinSupportedSampleRate", id::Duration, id::PropertyType,
             id::ServerCapabilities,
             [&limits] { return Variant::scalar(BuiltinType::Double, limits.minSamplingIntervalMs); });
  for (const auto& [n, name, count] : {std::tuple{id::MaxBrowseContinuationPoints, "MaxBrowseContinuationPoints",
                                                  limits.maxContinuationPointsPerSession},
                                       std::tuple{id::MaxHistoryContinuationPoints, "MaxHistoryContinuationPoints",
                                                  limits.maxHistoryContinuationPointsPerSession}}) {
    // Clamped to UInt16, so 70000 reads as 65535. Captured by value, these two are fixed when the
    // nodes are built.
    const auto value = static_cast<std::uint16_t>(std::min<std::size_t>(count, UINT16_MAX));
    b.variable(n, QString::fromLatin1(name), id::UInt16, id::PropertyType, id::ServerCapabilities,
               [value] { return Variant::scalar(BuiltinType::UInt16, value); });
  }
  b.object(id::OperationLimits, "OperationLimits", id::OperationLimitsType, id::ServerCapabilities, id::HasComponent);
  // Each service takes at most this many operations in one request.
  for (const auto& [n, name] :
       {std::pair{id::MaxNodesPerRead, "MaxNodesPerRead"}, std::pair{id::MaxNodesPerWrite, "MaxNodesPerWrite"},
        std::pair{id::MaxNodesPerBrowse, "MaxNodesPerBrowse"},
        std::pair{id::MaxNodesPerTranslateBrowsePathsToNodeIds, "MaxNodesPerTranslateBrowsePathsToNodeIds"},
        std::pair{id::MaxMonitoredItemsPerCall, "MaxMonitoredItemsPerCall"}}) {
    // All five limits report the same maxOperationsPerRequest, read from limits at each read.
    b.variable(n, QString::fromLatin1(name), id::UInt32, id::PropertyType, id::OperationLimits,
               [&limits] { return uint32Of(limits.maxOperationsPerRequest); });
  }
}

void addDiagnostics(Builder& b) {
  // The object's only property is the flag below.
  b.object(id::ServerDiagnostics, "ServerDiagnostics", id::ServerDiagnosticsType, id::Server, id::HasComponent);
  // No counters are kept; clients that find the flag clear look no further.
  b.variable(id::EnabledFlag, "EnabledFlag", id::Boolean, id::PropertyType, id::ServerDiagnostics,
             [] { return Variant::scalar(BuiltinType::Boolean, false); });
}
}  // namespace

void addServerModelNodes(UaAddressSpace& space, const UaServerLimits& limits) {
  Builder b{space};
  addTypes(b);
  addCapabilities(b, limits);
  addDiagnostics(b);
  // ValueRank 1: a one-dimensional array of eight LocalizedText names, built anew at each read.
  b.variable(
      id::ServerStateEnumStrings, "EnumStrings", id::LocalizedTextType, id::PropertyType, id::ServerState,
      [] {
        std::vector<Scalar> names;
        for (const QString& name : kServerStates) names.push_back(LocalizedText{{}, name});
        return Variant::array(BuiltinType::LocalizedText, std::move(names));
      },
      1);
}

}  // namespace kvel::ua
