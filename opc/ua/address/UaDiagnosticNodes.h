#pragma once

#include "core/LineDiagnostics.h"
#include "opc/ua/address/UaAddressSpace.h"

namespace kvel::ua {

// Objects/"KVEL.QL"/<point folder>/"Диагностика"/<counter>: read-only variables of every
// polled point, read from `source` at each read. Call after the item nodes, so that a
// point's folder is the one its items are in; `source` must outlive the space.
void addDiagnosticNodes(UaAddressSpace& space, const LineDiagnosticsSource& source);

}  // namespace kvel::ua
