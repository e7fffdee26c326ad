#pragma once

#include "opc/ua/encoding/UaBinaryWriter.h"
#include "opc/ua/encoding/UaServerState.h"

namespace kvel::ua {

struct UaEndpointSecurity;

void writeApplicationDescription(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl);
// The array of the endpoints offered: SecurityPolicy None when `security` lets it (always
// without one), and each secure policy in Sign and SignAndEncrypt when it has a PKI; each
// with the identities it accepts.
void writeEndpointDescriptions(UaBinaryWriter& w, const UaServerState& state, const QString& endpointUrl,
                               const UaEndpointSecurity* security);

}  // namespace kvel::ua
