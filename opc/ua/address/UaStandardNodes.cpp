/*
 * Builds the standard part of the address space in a fixed order: Root and its folders linked by
 * Organizes, the reference-type and type hierarchies, the folders' HasTypeDefinition references,
 * and last the Server object. Each variable gets a lambda that computes its value on every read.
 * The lambdas capture the UaServerState and Clock by reference, so a changed state shows on the
 * next read with no rebuild. ServerStatus and BuildInfo are also returned whole, as
 * ExtensionObjects whose bodies come from the same UaBinaryWriter used on the wire.
 */
#include "opc/ua/address/UaStandardNodes.h"

#include "opc/ua/address/UaNodeBuilder.h"
#include "opc/ua/encoding/UaBinaryWriter.h"
#include "opc/ua/encoding/UaBuildDate.h"

namespace kvel::ua {

namespace {
using standard::Builder;
using standard::named;
using standard::ns0;

// Used by the BuildInfo child variables, which each expose one QString field of the state as a
// String scalar.
Variant text(const QString& s) { return Variant::scalar(BuiltinType::String, s); }

// Fields go in BuildInfo structure order: product URI, manufacturer, product name, software
// version, build number, build date. The build number slot carries softwareVersion, as the
// BuildNumber node below does, so the structure and its child nodes agree. ServerStatus embeds the
// same bytes.
void writeBuildInfo(UaBinaryWriter& w, const UaServerState& state) {
  w.writeString(state.productUri);
  w.writeString(state.manufacturerName);
  w.writeString(state.productName);
  w.writeString(state.softwareVersion);
  w.writeString(state.softwareVersion);
  w.writeDateTime(uaBuildDate());
}

// The server goes at once when it goes: there is never a count-down to show.
constexpr std::uint32_t kSecondsTillShutdown = 0;

// Reference types come first, each under its supertype; 0 marks the top of a hierarchy. Only the
// five that get no inverse name have the flag set to true.
void addTypes(Builder& b) {
  using C = NodeClass;
  b.referenceType(id::References, "References", 0, true, {});
  b.referenceType(id::HierarchicalReferences, "HierarchicalReferences", id::References, true, {});
  b.referenceType(id::NonHierarchicalReferences, "NonHierarchicalReferences", id::References, true, {});
  b.referenceType(id::HasChild, "HasChild", id::HierarchicalReferences, true, {});
  b.referenceType(id::Organizes, "Organizes", id::HierarchicalReferences, false, "OrganizedBy");
  b.referenceType(id::Aggregates, "Aggregates", id::HasChild, true, {});
  b.referenceType(id::HasSubtype, "HasSubtype", id::HasChild, false, "HasSupertype");
  b.referenceType(id::HasComponent, "HasComponent", id::Aggregates, false, "ComponentOf");
  b.referenceType(id::HasProperty, "HasProperty", id::Aggregates, false, "PropertyOf");
  b.referenceType(id::HasTypeDefinition, "HasTypeDefinition", id::NonHierarchicalReferences, false, "TypeDefinitionOf");

  // The top type of each hierarchy passes 0 as its supertype and names the types folder that holds
  // it. Every other type names only its supertype.
  b.type(id::BaseObjectType, C::ObjectType, "BaseObjectType", 0, false, id::ObjectTypesFolder);
  b.type(id::FolderType, C::ObjectType, "FolderType", id::BaseObjectType);
  b.type(id::ServerType, C::ObjectType, "ServerType", id::BaseObjectType);
  b.type(id::BaseVariableType, C::VariableType, "BaseVariableType", 0, true, id::VariableTypesFolder);
  b.type(id::BaseDataVariableType, C::VariableType, "BaseDataVariableType", id::BaseVariableType);
  b.type(id::PropertyType, C::VariableType, "PropertyType", id::BaseVariableType);
  b.type(id::ServerStatusType, C::VariableType, "ServerStatusType", id::BaseDataVariableType);
  b.type(id::BuildInfoType, C::VariableType, "BuildInfoType", id::BaseDataVariableType);

  b.type(id::BaseDataType, C::DataType, "BaseDataType", 0, true, id::DataTypesFolder);
  b.type(id::Boolean, C::DataType, "Boolean", id::BaseDataType);
  b.type(id::Number, C::DataType, "Number", id::BaseDataType, true);
  b.type(id::Integer, C::DataType, "Integer", id::Number, true);
  b.type(id::UInteger, C::DataType, "UInteger", id::Number, true);
  b.type(id::Float, C::DataType, "Float", id::Number);
  b.type(id::Double, C::DataType, "Double", id::Number);
  b.type(id::Int32, C::DataType, "Int32", id::Integer);
  b.type(id::Byte, C::DataType, "Byte", id::UInteger);
  b.type(id::UInt32, C::DataType, "UInt32", id::UInteger);
  b.type(id::String, C::DataType, "String", id::BaseDataType);
  b.type(id::DateTime, C::DataType, "DateTime", id::BaseDataType);
  b.type(id::UtcTime, C::DataType, "UtcTime", id::DateTime);
  b.type(id::NodeIdType, C::DataType, "NodeId", id::BaseDataType);
  b.type(id::StatusCodeType, C::DataType, "StatusCode", id::BaseDataType);
  b.type(id::QualifiedNameType, C::DataType, "QualifiedName", id::BaseDataType);
  b.type(id::LocalizedTextType, C::DataType, "LocalizedText", id::BaseDataType);
  b.type(id::Structure, C::DataType, "Structure", id::BaseDataType, true);
  b.type(id::BuildInfo, C::DataType, "BuildInfo", id::Structure);
  b.type(id::ServerStatusDataType, C::DataType, "ServerStatusDataType", id::Structure);
  b.type(id::Enumeration, C::DataType, "Enumeration", id::BaseDataType, true);
  b.type(id::ServerState, C::DataType, "ServerState", id::Enumeration);
}

// `now` reads the clock on every call. CurrentTime and the current-time field of ServerStatus both
// use it, so each read reports the time of that read, not the time of the build.
void addServer(Builder& b, const UaServerState& state, const Clock& clock) {
  const auto now = [&clock] {
    return Variant::scalar(BuiltinType::DateTime, dateTimeFromUtcMs(clock.utcMSecsSinceEpoch()));
  };
  // The Server object hangs under Objects through Organizes, the path clients browse to reach it.
  b.object(id::Server, "Server", id::ServerType, id::ObjectsFolder, id::Organizes);
  b.variable(
      id::ServerArray, "ServerArray", id::String, id::PropertyType, id::Server,
      [&state] { return Variant::array(BuiltinType::String, {state.applicationUri}); }, 1);
  b.variable(
      id::NamespaceArray, "NamespaceArray", id::String, id::PropertyType, id::Server,
      [] {
        // The order sets the namespace indices: the standard namespace is index 0 and
        // kNamespaceUri is index 1, the index the application's own nodes rely on.
        return Variant::array(BuiltinType::String, {QStringLiteral("http://opcfoundation.org/UA/"), kNamespaceUri});
      },
      1);
  // Fixed at 255, the largest value a Byte holds. It never changes with the server state.
  b.variable(id::ServiceLevel, "ServiceLevel", id::Byte, id::PropertyType, id::Server,
             [] { return Variant::scalar(BuiltinType::Byte, std::uint8_t{255}); });
  // The body keeps ServerStatusDataType field order: start time, current time, state, build info,
  // seconds till shutdown, shutdown reason. Reordering these writes would garble the structure for
  // clients that decode it.
  b.variable(id::ServerStatus, "ServerStatus", id::ServerStatusDataType, id::ServerStatusType, id::Server,
             [&state, now] {
               UaBinaryWriter body;
               body.writeDateTime(state.startTime);
               // The DateTime is taken back out of the Variant `now` returns, so the structure and
               // the CurrentTime node get their time the same way.
               body.writeDateTime(std::get<DateTime>(now().values[0]));
               body.writeInt32(state.state);
               writeBuildInfo(body, state);
               body.writeUInt32(kSecondsTillShutdown);
               // The locale is left empty; only the reason text from the state is sent.
               body.writeLocalizedText(LocalizedText{{}, state.shutdownReason});
               return Variant::scalar(BuiltinType::ExtensionObject,
                                      ExtensionObject{NodeId::numericId(id::ServerStatusEncoding), 1, body.take()});
             });
  // These children of ServerStatus read the same state fields as the structure, so reading a
  // member alone gives the value the whole structure shows.
  b.variable(id::StartTime, "StartTime", id::UtcTime, id::BaseDataVariableType, id::ServerStatus,
             [&state] { return Variant::scalar(BuiltinType::DateTime, state.startTime); });
  b.variable(id::CurrentTime, "CurrentTime", id::UtcTime, id::BaseDataVariableType, id::ServerStatus, now);
  b.variable(id::State, "State", id::ServerState, id::BaseDataVariableType, id::ServerStatus,
             [&state] { return Variant::scalar(BuiltinType::Int32, state.state); });
  b.variable(id::BuildInfoNode, "BuildInfo", id::BuildInfo, id::BuildInfoType, id::ServerStatus, [&state] {
    UaBinaryWriter body;
    writeBuildInfo(body, state);
    return Variant::scalar(BuiltinType::ExtensionObject,
                           ExtensionObject{NodeId::numericId(id::BuildInfoEncoding), 1, body.take()});
  });
  // Pairs node ids with pointers to the state's string members. `names` below runs parallel to it
  // by index, so the two arrays must stay the same length and in the same order. BuildNumber maps
  // to softwareVersion.
  const std::pair<std::uint32_t, const QString UaServerState::*> texts[] = {
      {id::ProductUri, &UaServerState::productUri},       {id::ManufacturerName, &UaServerState::manufacturerName},
      {id::ProductName, &UaServerState::productName},     {id::SoftwareVersion, &UaServerState::softwareVersion},
      {id::BuildNumber, &UaServerState::softwareVersion},
  };
  const QString names[] = {"ProductUri", "ManufacturerName", "ProductName", "SoftwareVersion", "BuildNumber"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto member = texts[i].second;
    b.variable(texts[i].first, names[i], id::String, id::BaseDataVariableType, id::BuildInfoNode,
               [&state, member] { return text(state.*member); });
  }
  // Same date as the build date written in writeBuildInfo, so the node and both structures agree.
  b.variable(id::BuildDate, "BuildDate", id::UtcTime, id::BaseDataVariableType, id::BuildInfoNode,
             [] { return Variant::scalar(BuiltinType::DateTime, uaBuildDate()); });
  // Always reports kSecondsTillShutdown, which is 0.
  b.variable(id::SecondsTillShutdown, "SecondsTillShutdown", id::UInt32, id::BaseDataVariableType, id::ServerStatus,
             [] { return Variant::scalar(BuiltinType::UInt32, kSecondsTillShutdown); });
  b.variable(id::ShutdownReason, "ShutdownReason", id::LocalizedTextType, id::BaseDataVariableType, id::ServerStatus,
             [&state] {
               return Variant::scalar(BuiltinType::LocalizedText, LocalizedText{{}, state.shutdownReason});
             });
}
}  // namespace

// Root is added directly rather than through the folder loop, because it has no parent to organize
// it.
void addStandardNodes(UaAddressSpace& space, const UaServerState& state, const Clock& clock) {
  Builder b{space};
  UaNode root = named(id::RootFolder, NodeClass::Object, "Root");
  root.typeDefinition = ns0(id::FolderType);
  space.add(std::move(root));
  // Folders first, then the types they hold, then the type definitions of the folders.
  for (auto [n, name, parent] :
       {std::tuple{id::ObjectsFolder, "Objects", id::RootFolder}, std::tuple{id::TypesFolder, "Types", id::RootFolder},
        std::tuple{id::ViewsFolder, "Views", id::RootFolder},
        std::tuple{id::ObjectTypesFolder, "ObjectTypes", id::TypesFolder},
        std::tuple{id::VariableTypesFolder, "VariableTypes", id::TypesFolder},
        std::tuple{id::DataTypesFolder, "DataTypes", id::TypesFolder},
        std::tuple{id::ReferenceTypesFolder, "ReferenceTypes", id::TypesFolder}}) {
    // Each parent in the list comes before its children, so the Organizes reference always names a
    // node that already exists.
    UaNode folder = named(n, NodeClass::Object, QString::fromLatin1(name));
    folder.typeDefinition = ns0(id::FolderType);
    space.add(std::move(folder));
    space.addReference(ns0(parent), id::Organizes, ns0(n));
  }
  addTypes(b);
  // Root is in this list too, so every folder, Root included, gets both the typeDefinition field
  // and an explicit reference.
  for (std::uint32_t folder :
       {id::RootFolder, id::ObjectsFolder, id::TypesFolder, id::ViewsFolder, id::ObjectTypesFolder,
        id::VariableTypesFolder, id::DataTypesFolder, id::ReferenceTypesFolder})
    space.addReference(ns0(folder), id::HasTypeDefinition, ns0(id::FolderType));
  // The Server object comes last, once the Objects folder and the types its nodes name have been
  // added.
  addServer(b, state, clock);
}

}  // namespace kvel::ua
