#pragma once

#include "opc/ua/encoding/UaTypes.h"

#include <QByteArray>

#include <cstdint>

namespace kvel::ua {

struct UaServiceCall;

// Each service reads its request after the header and answers the whole response, or an
// empty array when the answer comes later (Publish).
using UaService = QByteArray (*)(UaServiceCall& call);

// Thrown by a service for a fault of the whole request; answered as a ServiceFault.
struct ServiceError {
  std::uint32_t status = 0;
};

struct UaServiceEntry {
  std::uint32_t requestTypeId;
  UaService service;
  bool needsSession;
  bool needsActivation;
};

// The service a request's type id names; null when none is offered.
const UaServiceEntry* findService(const NodeId& requestTypeId);

}  // namespace kvel::ua
