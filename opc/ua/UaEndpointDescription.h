#pragma once

#include "opc/ua/UaBinaryWriter.h"
#include "opc/ua/UaServerState.h"

namespace kvel::ua {

void writeApplicationDescription(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl);
// The one endpoint: SecurityPolicy None, MessageSecurityMode None, anonymous identity.
void writeEndpointDescription(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl);

}  // namespace kvel::ua
