#pragma once

#include "core/Clock.h"
#include "opc/ua/address/UaAddressSpace.h"
#include "opc/ua/encoding/UaServerState.h"

namespace kvel::ua {

// The nodes every client expects: the folders, the Server object with its status, and the
// types and reference types those use. `state` and `clock` must outlive the address space.
void addStandardNodes(UaAddressSpace& space, const UaServerState& state, const Clock& clock);

// The application's own namespace, index 1.
inline const QString kNamespaceUri = QStringLiteral("urn:halvek:kvel-quorralink");

}  // namespace kvel::ua
