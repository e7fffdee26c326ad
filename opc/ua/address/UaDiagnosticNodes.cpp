/*
 * Adds a folder of read-only counter variables under each polled point's folder beneath the item
 * root. NodeMaker gives each point its own block of numeric ids in namespace 1. It reuses a folder
 * when the parent already organizes one of that name, and creates the variables. Each variable's
 * callback asks the source for that point's diagnostics at read time and turns one field into a
 * Variant through the counter's reading. When the item root folder is absent, nothing is added.
 */
#include "opc/ua/address/UaDiagnosticNodes.h"

#include "opc/OpcBuildPlan.h"
#include "opc/ua/address/UaItemNodes.h"

#include <algorithm>
#include <limits>

namespace kvel::ua {
namespace {

NodeId ns0(std::uint32_t n) { return NodeId::numericId(n); }

// Far above the numbers the item folders take, one block of ids a point.
constexpr std::uint32_t kFirstDiagnosticId = 0x40000000;
// Point 3 starts at 0x40000000 + 3 * 64 = 0x400000C0. A point takes at most two folders plus ten
// counters, so 12 of its 64 ids.
constexpr std::uint32_t kIdsPerPoint = 64;

using Reading = std::function<Variant(const LineDiagnostics&)>;

// Holds name by reference, so the QString it was built from must outlive the Counter.
struct Counter {
  const QString& name;
  std::uint32_t dataType;
  Reading read;
};

// Clamps to the UInt32 range: a count of 5,000,000,000 reads as 4,294,967,295.
Variant count(std::uint64_t n) {
  return Variant::scalar(BuiltinType::UInt32, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                  n, std::numeric_limits<std::uint32_t>::max())));
}

std::vector<Counter> counters() {
  namespace text = diagnosticsText;
  return {
      {text::RequestsSent, id::UInt32, [](const LineDiagnostics& d) { return count(d.requestsSent); }},
      {text::AnswersAccepted, id::UInt32, [](const LineDiagnostics& d) { return count(d.answersAccepted); }},
      {text::AnswerRate, id::Double,
       [](const LineDiagnostics& d) {
         // An empty optional rate reads as an empty Variant, not as 0.
         return d.answerRatePercent ? Variant::scalar(BuiltinType::Double, *d.answerRatePercent) : Variant{};
       }},
      {text::DevicesNotAnswering, id::UInt32, [](const LineDiagnostics& d) { return count(d.devicesNotAnswering); }},
      {text::ChecksumDrops, id::UInt32, [](const LineDiagnostics& d) { return count(d.checksumDrops); }},
      {text::GarbageBytes, id::UInt32, [](const LineDiagnostics& d) { return count(d.garbageBytes); }},
      {text::OpenFailures, id::UInt32, [](const LineDiagnostics& d) { return count(d.openFailures); }},
      {text::WriteFailures, id::UInt32, [](const LineDiagnostics& d) { return count(d.writeFailures); }},
      {text::LastError, id::String,
       [](const LineDiagnostics& d) { return Variant::scalar(BuiltinType::String, d.lastError); }},
      {text::LastErrorTime, id::DateTime,
       [](const LineDiagnostics& d) {
         // An invalid time reads as an empty Variant.
         if (!d.lastErrorTime.isValid()) return Variant{};
         return Variant::scalar(BuiltinType::DateTime, dateTimeFromUtcMs(d.lastErrorTime.toMSecsSinceEpoch()));
       }},
  };
}

// The folder organized by `parent` under that browse name, if there is one.
std::optional<NodeId> childFolder(const UaAddressSpace& space, const NodeId& parent, const QString& name) {
  // Searches the parent's forward Organizes references for an Object with that browse name; the
  // first match wins. An unknown parent gives nothing.
  const UaNode* node = space.find(parent);
  if (!node) return std::nullopt;
  for (const UaReference& reference : node->references) {
    if (!reference.forward || reference.type != ns0(id::Organizes)) continue;
    const UaNode* child = space.find(reference.target);
    if (child && child->nodeClass == NodeClass::Object && child->browseName.name == name) return child->id;
  }
  return std::nullopt;
}

class NodeMaker {
 public:
  NodeMaker(UaAddressSpace& space, int pointNumber)
      : m_space(space), m_nextId(kFirstDiagnosticId + static_cast<std::uint32_t>(pointNumber) * kIdsPerPoint) {}

  NodeId folder(const NodeId& parent, const QString& name) {
    // Reusing the folder keeps a point's diagnostics beside its items. A new folder is made only
    // when none matches, and it uses an id from the point's block.
    if (const auto existing = childFolder(m_space, parent, name)) return *existing;
    UaNode node = named(NodeClass::Object, name);
    node.typeDefinition = ns0(id::FolderType);
    return attach(parent, std::move(node));
  }

  void variable(const NodeId& parent, const Counter& counter, std::function<Variant()> value) {
    UaNode node = named(NodeClass::Variable, counter.name);
    node.typeDefinition = ns0(id::BaseDataVariableType);
    node.dataType = ns0(counter.dataType);
    node.value = std::move(value);
    attach(parent, std::move(node));
  }

 private:
  // Takes the next id from the point's block, so ids follow the order of creation.
  UaNode named(NodeClass nodeClass, const QString& name) {
    UaNode node;
    node.id = NodeId::numericId(m_nextId++, kItemNamespace);
    node.nodeClass = nodeClass;
    node.browseName = QualifiedName{kItemNamespace, name};
    node.displayName = LocalizedText{{}, name};
    return node;
  }

  NodeId attach(const NodeId& parent, UaNode node) {
    // Copied before the node is moved into the space, since the moved-from node no longer holds
    // it.
    const NodeId type = node.typeDefinition;
    const NodeId id = m_space.add(std::move(node)).id;
    m_space.addReference(parent, id::Organizes, id);
    m_space.addReference(id, id::HasTypeDefinition, type);
    return id;
  }

  UaAddressSpace& m_space;
  std::uint32_t m_nextId;
};

}  // namespace

void addDiagnosticNodes(UaAddressSpace& space, const LineDiagnosticsSource& source) {
  // When the root folder is not there, no diagnostic nodes are added.
  const std::optional<NodeId> root = childFolder(space, ns0(id::ObjectsFolder), kItemRootName);
  if (!root) return;
  const std::vector<Counter> all = counters();
  for (const DiagnosedLine& line : source.lines()) {
    // One NodeMaker per line, so each point numbers its nodes from its own block.
    NodeMaker nodes(space, line.pointNumber);
    const NodeId pointFolder = nodes.folder(*root, composePointFolderName(line.pointName, line.portName));
    const NodeId folder = nodes.folder(pointFolder, diagnosticsText::Folder);
    for (const Counter& counter : all) {
      // Captures source by reference and copies the point number and the reading, so the callback
      // outlives this loop. A point the source no longer reports reads as an empty Variant.
      nodes.variable(folder, counter, [&source, point = line.pointNumber, read = counter.read] {
        const std::optional<LineDiagnostics> diagnostics = source.diagnostics(point);
        return diagnostics ? read(*diagnostics) : Variant{};
      });
    }
  }
}

}  // namespace kvel::ua
