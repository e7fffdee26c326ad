/*
 * Reads the request header that begins every service request and writes the matching response
 * header. serviceFault() builds a complete reply from that header alone.
 */
#include "opc/ua/encoding/UaServiceHeader.h"

#include "opc/ua/encoding/UaIds.h"

namespace kvel::ua {

// Every field is read in wire order, even those that are discarded, so the reader stops exactly
// where the request body begins.
RequestHeader readRequestHeader(UaBinaryReader& reader) {
  RequestHeader header;
  header.authenticationToken = reader.readNodeId();
  reader.readDateTime();
  header.requestHandle = reader.readUInt32();
  reader.readUInt32();  // returnDiagnostics: none are returned
  reader.readString();  // auditEntryId
  header.timeoutHintMs = reader.readUInt32();
  reader.readExtensionObject();
  return header;
}

// Writes the response's type id and then a header with no diagnostics, strings or extra header;
// the caller appends the body afterwards.
void writeResponseStart(UaBinaryWriter& writer, std::uint32_t responseTypeId, std::uint32_t requestHandle,
                        std::uint32_t serviceResult, DateTime now) {
  writer.writeNodeId(NodeId::numericId(responseTypeId));
  writer.writeDateTime(now);
  writer.writeUInt32(requestHandle);
  writer.writeStatusCode(serviceResult);
  writer.writeEmptyDiagnosticInfo();
  writer.writeEmptyArray();  // string table
  writer.writeExtensionObject({});
}

QByteArray serviceFault(std::uint32_t requestHandle, std::uint32_t serviceResult, DateTime now) {
  UaBinaryWriter writer;
  writeResponseStart(writer, id::ServiceFault, requestHandle, serviceResult, now);
  return writer.take();
}

}  // namespace kvel::ua
