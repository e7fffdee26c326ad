/*
 * Fixes the numeric identifiers of namespace 0 that the endpoint writes and compares: encodings of
 * service messages and of inner structures, data types, reference types and standard nodes, plus
 * the NodeClass and AttributeId enumerations. A single concept can have several distinct ids.
 * BuildInfo is data type 338, its binary encoding 340, and the Server's BuildInfo variable 2260.
 * Likewise, ServerStatusDataType is 862, ServerStatusEncoding 864 and the ServerStatus node 2256.
 */
#pragma once

#include <cstdint>

namespace kvel::ua {

// Numeric identifiers of namespace 0 that the endpoint uses.
namespace id {
// Binary encodings of the service messages.
inline constexpr std::uint32_t ServiceFault = 397;
// In each request and response pair below, the response id is 3 above the request id: 422 and 425,
// 826 and 829.
inline constexpr std::uint32_t FindServersRequest = 422, FindServersResponse = 425;
inline constexpr std::uint32_t GetEndpointsRequest = 428, GetEndpointsResponse = 431;
inline constexpr std::uint32_t OpenSecureChannelRequest = 446, OpenSecureChannelResponse = 449;
// CloseSecureChannel has only a request id here; no response encoding is listed.
inline constexpr std::uint32_t CloseSecureChannelRequest = 452;
inline constexpr std::uint32_t CreateSessionRequest = 461, CreateSessionResponse = 464;
inline constexpr std::uint32_t ActivateSessionRequest = 467, ActivateSessionResponse = 470;
inline constexpr std::uint32_t CloseSessionRequest = 473, CloseSessionResponse = 476;
inline constexpr std::uint32_t BrowseRequest = 527, BrowseResponse = 530;
inline constexpr std::uint32_t BrowseNextRequest = 533, BrowseNextResponse = 536;
inline constexpr std::uint32_t TranslateBrowsePathsRequest = 554, TranslateBrowsePathsResponse = 557;
inline constexpr std::uint32_t ReadRequest = 631, ReadResponse = 634;
inline constexpr std::uint32_t WriteRequest = 673, WriteResponse = 676;
inline constexpr std::uint32_t CreateMonitoredItemsRequest = 751, CreateMonitoredItemsResponse = 754;
inline constexpr std::uint32_t ModifyMonitoredItemsRequest = 763, ModifyMonitoredItemsResponse = 766;
inline constexpr std::uint32_t SetMonitoringModeRequest = 769, SetMonitoringModeResponse = 772;
inline constexpr std::uint32_t DeleteMonitoredItemsRequest = 781, DeleteMonitoredItemsResponse = 784;
inline constexpr std::uint32_t CreateSubscriptionRequest = 787, CreateSubscriptionResponse = 790;
inline constexpr std::uint32_t ModifySubscriptionRequest = 793, ModifySubscriptionResponse = 796;
inline constexpr std::uint32_t SetPublishingModeRequest = 799, SetPublishingModeResponse = 802;
inline constexpr std::uint32_t PublishRequest = 826, PublishResponse = 829;
inline constexpr std::uint32_t RepublishRequest = 832, RepublishResponse = 835;
inline constexpr std::uint32_t DeleteSubscriptionsRequest = 847, DeleteSubscriptionsResponse = 850;
// Binary encodings of structures inside messages.
inline constexpr std::uint32_t AnonymousIdentityToken = 321;
// These are the type ids given when a structure is written as an ExtensionObject, not the data
// type ids further down.
inline constexpr std::uint32_t BuildInfoEncoding = 340;
inline constexpr std::uint32_t DataChangeFilter = 724;
inline constexpr std::uint32_t DataChangeNotification = 811;
inline constexpr std::uint32_t StatusChangeNotification = 820;
inline constexpr std::uint32_t ServerStatusEncoding = 864;

// Data types.
inline constexpr std::uint32_t Boolean = 1, Byte = 3, UInt16 = 5, Int32 = 6, UInt32 = 7, Float = 10, Double = 11,
                               String = 12, DateTime = 13, NodeIdType = 17, StatusCodeType = 19, QualifiedNameType = 20,
                               LocalizedTextType = 21, Structure = 22, BaseDataType = 24, Number = 26, Integer = 27,
                               UInteger = 28, Enumeration = 29, Duration = 290, UtcTime = 294, LocaleId = 295,
                               BuildInfo = 338, ServerState = 852, ServerStatusDataType = 862;
// Reference types.
inline constexpr std::uint32_t References = 31, NonHierarchicalReferences = 32, HierarchicalReferences = 33,
                               HasChild = 34, Organizes = 35, HasTypeDefinition = 40, Aggregates = 44, HasSubtype = 45,
                               HasProperty = 46, HasComponent = 47;
// Object, variable and type nodes.
inline constexpr std::uint32_t BaseObjectType = 58, FolderType = 61, BaseVariableType = 62, BaseDataVariableType = 63,
                               PropertyType = 68, RootFolder = 84, ObjectsFolder = 85, TypesFolder = 86,
                               ViewsFolder = 87, ObjectTypesFolder = 88, VariableTypesFolder = 89, DataTypesFolder = 90,
                               ReferenceTypesFolder = 91, ServerStatusType = 2138, ServerType = 2004,
                               BuildInfoType = 3051, ServerCapabilitiesType = 2013, ServerDiagnosticsType = 2020,
                               DataItemType = 2365, OperationLimitsType = 11564;
// Nodes of the Server object and the ServerStatus and BuildInfo variables under it.
inline constexpr std::uint32_t Server = 2253, ServerArray = 2254, NamespaceArray = 2255, ServerStatus = 2256,
                               StartTime = 2257, CurrentTime = 2258, State = 2259, BuildInfoNode = 2260,
                               ProductName = 2261, ProductUri = 2262, ManufacturerName = 2263, SoftwareVersion = 2264,
                               BuildNumber = 2265, BuildDate = 2266, ServiceLevel = 2267, SecondsTillShutdown = 2992,
                               ShutdownReason = 2993;
// Capability, limit and diagnostics nodes under the Server object.
inline constexpr std::uint32_t ServerCapabilities = 2268, ServerProfileArray = 2269, LocaleIdArray = 2271,
                               MinSupportedSampleRate = 2272, MaxBrowseContinuationPoints = 2735,
                               MaxHistoryContinuationPoints = 2737, ServerDiagnostics = 2274, EnabledFlag = 2294,
                               ServerStateEnumStrings = 7612, OperationLimits = 11704, MaxNodesPerRead = 11705,
                               MaxNodesPerWrite = 11707, MaxNodesPerBrowse = 11710,
                               MaxNodesPerTranslateBrowsePathsToNodeIds = 11712, MaxMonitoredItemsPerCall = 11714;
}  // namespace id

// Each value is a distinct power of two, so the classes can be combined as bits of a mask.
enum class NodeClass : std::int32_t {
  Object = 1,
  Variable = 2,
  ObjectType = 8,
  VariableType = 16,
  ReferenceType = 32,
  DataType = 64,
};

// Numbered from 1 in this order, so Value is 13 and Historizing is 20; inserting a name would
// shift every value after it.
enum class AttributeId : std::uint32_t {
  NodeId = 1,
  NodeClass,
  BrowseName,
  DisplayName,
  Description,
  WriteMask,
  UserWriteMask,
  IsAbstract,
  Symmetric,
  InverseName,
  ContainsNoLoops,
  EventNotifier,
  Value,
  DataType,
  ValueRank,
  ArrayDimensions,
  AccessLevel,
  UserAccessLevel,
  MinimumSamplingInterval,
  Historizing,
};

}  // namespace kvel::ua
