/*
 * Serves the OPC UA view services Browse, BrowseNext and TranslateBrowsePaths over the server's
 * address space. Browse and path translation share matching, which keeps a node's references by
 * direction, reference type (optionally with subtypes) and target node class. A Browse result
 * longer than the requested maximum is split, and the rest is stored in the session's
 * continuations map under a new key, which BrowseNext looks up, removes, and either pages further
 * or releases. writeReference encodes each reference, blanking the fields the result mask leaves
 * out.
 */
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/services/UaServices.h"

namespace kvel::ua {

namespace {
// Bits of a Browse result mask; each set bit keeps one field of the written reference.
enum ResultMask : std::uint32_t {
  ReferenceType = 1,
  IsForward = 2,
  NodeClassField = 4,
  BrowseNameField = 8,
  DisplayNameField = 16,
  TypeDefinition = 32
};

struct ReferenceFilter {
  std::uint32_t direction = 0;  // 0 forward, 1 inverse, 2 both
  NodeId referenceType;
  bool includeSubtypes = false;
  std::uint32_t nodeClassMask = 0;
};

// Bad_... for a filter that cannot be applied, else Good.
std::uint32_t checkFilter(const UaAddressSpace& space, const ReferenceFilter& filter) {
  if (filter.direction > 2) return status::BadBrowseDirectionInvalid;
  // A null reference type matches every reference.
  if (filter.referenceType.isNull()) return status::Good;
  const UaNode* type = space.find(filter.referenceType);
  return type && type->nodeClass == NodeClass::ReferenceType ? status::Good : status::BadReferenceTypeIdInvalid;
}

std::vector<UaReference> matching(const UaAddressSpace& space, const UaNode& node, const ReferenceFilter& filter) {
  std::vector<UaReference> out;
  for (const UaReference& ref : node.references) {
    // Direction 2 lets both forward and inverse references through.
    if ((filter.direction == 0 && !ref.forward) || (filter.direction == 1 && ref.forward)) continue;
    if (!filter.referenceType.isNull() && ref.type != filter.referenceType &&
        !(filter.includeSubtypes && space.isSubtypeOf(ref.type, filter.referenceType)))
      continue;
    const UaNode* target = space.find(ref.target);
    // References whose target is absent from the address space are dropped, which lets
    // writeReference and path translation dereference find without checking.
    if (!target) continue;
    // A mask of 0 accepts every class; otherwise the target's class value must share a bit with
    // it, e.g. a mask of 6 accepts a class valued 2 or 4.
    if (filter.nodeClassMask != 0 && (filter.nodeClassMask & static_cast<std::uint32_t>(target->nodeClass)) == 0)
      continue;
    out.push_back(ref);
  }
  return out;
}

void writeReference(UaBinaryWriter& w, const UaAddressSpace& space, const UaReference& ref, std::uint32_t mask) {
  const UaNode& target = *space.find(ref.target);
  // The forward flag and target id are written whatever the mask holds.
  w.writeNodeId(mask & ReferenceType ? ref.type : NodeId{});
  w.writeBoolean(ref.forward);
  w.writeExpandedNodeId(ExpandedNodeId{target.id, {}, 0});
  w.writeQualifiedName(mask & BrowseNameField ? target.browseName : QualifiedName{});
  w.writeLocalizedText(mask & DisplayNameField ? target.displayName : LocalizedText{});
  w.writeInt32(mask & NodeClassField ? static_cast<std::int32_t>(target.nodeClass) : 0);
  const bool typed = target.nodeClass == NodeClass::Object || target.nodeClass == NodeClass::Variable;
  // A type definition is written only for Object and Variable targets.
  w.writeExpandedNodeId(ExpandedNodeId{mask & TypeDefinition && typed ? target.typeDefinition : NodeId{}, {}, 0});
}

// One BrowseResult: up to `max` references (0: all), the rest kept behind a continuation point.
void writeBrowseResult(UaServiceCall& call, UaBinaryWriter& w, std::vector<UaReference> refs, std::uint32_t mask,
                       std::uint32_t max) {
  UaSession& session = *call.session;
  QByteArray point;
  std::vector<UaReference> rest;
  // E.g. 10 matches with a max of 4: four are written and six are stored under a new continuation
  // point.
  if (max != 0 && refs.size() > max) {
    // When the session has no free continuation points, the whole result is refused rather than
    // cut short.
    if (session.continuations.size() >= call.server.limits().maxContinuationPointsPerSession) {
      w.writeStatusCode(status::BadNoContinuationPoints);
      w.writeNullByteString();
      w.writeEmptyArray();
      return;
    }
    rest.assign(refs.begin() + max, refs.end());
    refs.resize(max);
    // Keys are decimal strings of a per-session counter, so each new point gets a new key.
    point = QByteArray::number(++session.nextContinuation);
    // The mask and max are kept so BrowseNext pages the rest the same way.
    session.continuations[point] = UaBrowseContinuation{std::move(rest), mask, max};
  }
  w.writeStatusCode(status::Good);
  w.writeByteString(point);
  w.writeArray(refs, [&](UaBinaryWriter& out, const UaReference& ref) {
    writeReference(out, call.server.addressSpace(), ref, mask);
  });
}

void writeBadBrowseResult(UaBinaryWriter& w, std::uint32_t code) {
  w.writeStatusCode(code);
  w.writeNullByteString();
  w.writeEmptyArray();
}
}  // namespace

QByteArray serviceBrowse(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  // Only the null view is accepted.
  if (!r.readNodeId().isNull()) throw ServiceError{status::BadViewIdUnknown};  // no views
  // The view timestamp and view version are read and ignored.
  r.readDateTime();
  r.readUInt32();
  const std::uint32_t maxReferences = r.readUInt32();
  // 13 is passed as the smallest byte size of one browse description.
  const std::int32_t count = readOperationCount(call, 13);
  struct Description {
    NodeId node;
    ReferenceFilter filter;
    std::uint32_t resultMask = 0;
  };
  std::vector<Description> descriptions(static_cast<std::size_t>(count));
  for (Description& d : descriptions) {
    d.node = r.readNodeId();
    d.filter.direction = r.readUInt32();
    d.filter.referenceType = r.readNodeId();
    d.filter.includeSubtypes = r.readBoolean();
    d.filter.nodeClassMask = r.readUInt32();
    d.resultMask = r.readUInt32();
  }
  const UaAddressSpace& space = call.server.addressSpace();
  UaBinaryWriter w = call.respond(id::BrowseResponse);
  w.writeInt32(count);
  for (const Description& d : descriptions) {
    const UaNode* node = space.find(d.node);
    // The node is looked up first; the filter is checked only for a node that exists.
    const std::uint32_t check = node ? checkFilter(space, d.filter) : status::BadNodeIdUnknown;
    if (check != status::Good)
      writeBadBrowseResult(w, check);
    else
      writeBrowseResult(call, w, matching(space, *node, d.filter), d.resultMask, maxReferences);
  }
  w.writeEmptyArray();
  return w.take();
}

QByteArray serviceBrowseNext(UaServiceCall& call) {
  const bool release = call.reader.readBoolean();
  const std::int32_t count = readOperationCount(call, 4);
  std::vector<QByteArray> points(static_cast<std::size_t>(count));
  for (QByteArray& point : points) point = call.reader.readByteString();
  UaBinaryWriter w = call.respond(id::BrowseNextResponse);
  w.writeInt32(count);
  for (const QByteArray& point : points) {
    const auto found = call.session->continuations.find(point);
    if (found == call.session->continuations.end()) {
      writeBadBrowseResult(w, status::BadContinuationPointInvalid);
      continue;
    }
    // The point is removed before writing; if the remainder still exceeds the max,
    // writeBrowseResult stores it again under a new key.
    UaBrowseContinuation continuation = std::move(found->second);
    call.session->continuations.erase(found);
    // Releasing answers Good with no references and drops the rest.
    if (release)
      writeBadBrowseResult(w, status::Good);
    else
      writeBrowseResult(call, w, std::move(continuation.remaining), continuation.resultMask,
                        continuation.maxReferences);
  }
  w.writeEmptyArray();
  return w.take();
}

QByteArray serviceTranslateBrowsePaths(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  const std::int32_t count = readOperationCount(call, 6);
  const UaAddressSpace& space = call.server.addressSpace();
  UaBinaryWriter w = call.respond(id::TranslateBrowsePathsResponse);
  w.writeInt32(count);
  for (std::int32_t i = 0; i < count; ++i) {
    const NodeId start = r.readNodeId();
    struct Element {
      ReferenceFilter filter;
      QualifiedName target;
    };
    const auto elements = r.readArray(
        [](UaBinaryReader& in) {
          Element e;
          e.filter.referenceType = in.readNodeId();
          // The wire flag is isInverse: true maps to direction 1 (inverse), false to 0 (forward).
          e.filter.direction = in.readBoolean() ? 1 : 0;
          e.filter.includeSubtypes = in.readBoolean();
          e.target = in.readQualifiedName();
          return e;
        },
        9);
    std::vector<NodeId> current;
    std::uint32_t result = status::Good;
    if (!space.find(start))
      result = status::BadNodeIdUnknown;
    else if (elements.empty())
      result = status::BadNothingToDo;
    else
      current.push_back(start);
    // Each element moves every current node one hop, keeping all matches, so one path may resolve
    // to several targets.
    for (const Element& element : elements) {
      if (result != status::Good) break;
      std::vector<NodeId> next;
      for (const NodeId& id : current) {
        for (const UaReference& ref : matching(space, *space.find(id), element.filter))
          if (space.find(ref.target)->browseName == element.target) next.push_back(ref.target);
      }
      current = std::move(next);
      // No match at any step gives BadNoMatch and stops the walk.
      if (current.empty()) result = status::BadNoMatch;
    }
    w.writeStatusCode(result);
    if (result != status::Good) current.clear();
    w.writeArray(current, [](UaBinaryWriter& out, const NodeId& id) {
      out.writeExpandedNodeId(ExpandedNodeId{id, {}, 0});
      // The all-ones value marks a target reached at the end of the path, with no remaining path
      // index.
      out.writeUInt32(0xFFFFFFFFu);
    });
  }
  w.writeEmptyArray();
  return w.take();
}

}  // namespace kvel::ua
