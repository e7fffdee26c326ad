#pragma once

#include "core/Clock.h"
#include "opc/ua/UaAddressSpace.h"
#include "opc/ua/UaServerState.h"

namespace kvel::ua {

// The nodes every client expects: the folders, the Server object with its status, and the
// types and reference types those use. `state` and `clock` must outlive the address space.
void addStandardNodes(UaAddressSpace& space, const UaServerState& state, const Clock& clock);

// A node of namespace 0 with its browse and display name.
UaNode named(std::uint32_t n, NodeClass nodeClass, const QString& name);

// The application's own namespace, index 1.
inline const QString kNamespaceUri = QStringLiteral("urn:halvek:kvel-quorralink");

}  // namespace kvel::ua
