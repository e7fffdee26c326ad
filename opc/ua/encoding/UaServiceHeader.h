#pragma once

#include "opc/ua/encoding/UaBinaryReader.h"
#include "opc/ua/encoding/UaBinaryWriter.h"

namespace kvel::ua {

// What every request starts with, after its type id.
struct RequestHeader {
  NodeId authenticationToken;
  std::uint32_t requestHandle = 0;
  std::uint32_t timeoutHintMs = 0;
};

RequestHeader readRequestHeader(UaBinaryReader& reader);
// The type id of the answer, then its header.
void writeResponseStart(UaBinaryWriter& writer, std::uint32_t responseTypeId, std::uint32_t requestHandle,
                        std::uint32_t serviceResult, DateTime now);
// A whole ServiceFault.
QByteArray serviceFault(std::uint32_t requestHandle, std::uint32_t serviceResult, DateTime now);

}  // namespace kvel::ua
