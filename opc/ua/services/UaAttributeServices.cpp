/*
 * Decodes the Read and Write service requests and encodes their responses. serviceRead judges each
 * ReadValueId on its own and passes only the sound ones to the server's read, keeping request
 * order. It then walks every target again, taking the next server result for a sound one and
 * writing a value-less fault for a faulty one, so results line up with the request. serviceWrite
 * decodes every item but accepts none, answering each with BadNotWritable or BadNodeIdUnknown.
 */
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/services/UaServices.h"

#include <cmath>

namespace kvel::ua {

namespace {
constexpr std::uint32_t kBadMaxAgeInvalid = 0x80700000;

// An attribute one Read asks for: the node, the attribute, or the fault of the request itself.
struct ReadTarget {
  NodeId node;
  std::uint32_t attributeId = 0;
  std::uint32_t fault = status::Good;
};

// The whole ReadValueId is read before it is judged, so a faulty item still leaves the reader at
// the next one. Faults are tested attribute first, so an item with both a bad attribute id and an
// index range reports BadAttributeIdInvalid.
ReadTarget readValueId(UaBinaryReader& r) {
  ReadTarget target;
  target.node = r.readNodeId();
  target.attributeId = r.readUInt32();
  const QString indexRange = r.readString();
  const QualifiedName encoding = r.readQualifiedName();
  // Attribute ids run from 1 up to Historizing; 0 and any larger id are refused.
  if (target.attributeId < 1 || target.attributeId > static_cast<std::uint32_t>(AttributeId::Historizing))
    target.fault = status::BadAttributeIdInvalid;
  else if (!indexRange.isEmpty())
    target.fault = status::BadIndexRangeInvalid;
  else if (!encoding.name.isEmpty())
    target.fault = status::BadDataEncodingUnsupported;
  return target;
}
}  // namespace

QByteArray serviceRead(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  const double maxAge = r.readDouble();
  const auto timestamps = static_cast<TimestampsToReturn>(r.readUInt32());
  // The negated test refuses NaN as well as negatives, since NaN >= 0 is false.
  if (!(maxAge >= 0)) throw ServiceError{kBadMaxAgeInvalid};
  // Only the four TimestampsToReturn values, 0 to 3, are accepted.
  if (static_cast<std::uint32_t>(timestamps) > 3) throw ServiceError{status::BadTimestampsToReturnInvalid};
  const std::int32_t count = readOperationCount(call, 12);
  std::vector<ReadTarget> targets;
  targets.reserve(static_cast<std::size_t>(count));
  std::vector<std::pair<NodeId, std::uint32_t>> valid;
  for (std::int32_t i = 0; i < count; ++i) {
    targets.push_back(readValueId(r));
    // valid keeps the sound targets in request order, which the second loop relies on when it
    // takes values[next++].
    if (targets.back().fault == status::Good) valid.emplace_back(targets.back().node, targets.back().attributeId);
  }
  const std::vector<DataValue> values = call.server.read(*call.session, valid);
  UaBinaryWriter w = call.respond(id::ReadResponse);
  w.writeInt32(count);
  std::size_t next = 0;
  for (const ReadTarget& target : targets) {
    if (target.fault != status::Good) {
      w.writeDataValue(DataValue{std::nullopt, target.fault, {}, {}});
      continue;
    }
    DataValue value = values[next++];
    // A Value attribute carries the server time of this call, while any other attribute drops its
    // source time.
    if (target.attributeId == static_cast<std::uint32_t>(AttributeId::Value))
      value.serverTimestamp = call.now();
    else
      value.sourceTimestamp.reset();
    w.writeDataValue(withTimestamps(value, timestamps));
  }
  // No diagnostic infos are returned.
  w.writeEmptyArray();
  return w.take();
}

QByteArray serviceWrite(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  // A two-byte node id, the attribute, a null range and an empty data value: 11 bytes.
  const std::int32_t count = readOperationCount(call, 11);
  std::vector<std::uint32_t> results;
  results.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const NodeId node = r.readNodeId();
    // The attribute id, the range and the value are read only to move past them to the next item.
    r.readUInt32();
    r.readString();
    r.readDataValue();
    // Every item is read-only: the values come from the gauges alone.
    results.push_back(call.server.addressSpace().find(node) ? status::BadNotWritable : status::BadNodeIdUnknown);
  }
  UaBinaryWriter w = call.respond(id::WriteResponse);
  w.writeArray(results, [](UaBinaryWriter& out, std::uint32_t code) { out.writeStatusCode(code); });
  w.writeEmptyArray();
  return w.take();
}

}  // namespace kvel::ua
