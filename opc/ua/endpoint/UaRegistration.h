#pragma once

#include "opc/RegistrationSwitch.h"

#include <QtGlobal>

namespace kvel::ua {

// The registration switches with the endpoint: -regserver writes the server's record with
// the URL of the OPC UA endpoint on `port`, -unregserver removes the record. Answers the
// process exit code, 0, as the switches always do.
int performRegistrationWithEndpoint(RegistrationSwitch action, quint16 port);

}  // namespace kvel::ua
