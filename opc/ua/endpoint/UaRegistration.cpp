/*
 * Registers the server with its OPC UA endpoint URL for -regserver, and leaves every other switch
 * to performRegistration, whose result it returns.
 */
#include "opc/ua/endpoint/UaRegistration.h"

#include "opc/GBDataAccess.h"
#include "opc/ServerIdentity.h"
#include "opc/ua/endpoint/UaEndpoint.h"

namespace kvel::ua {

int performRegistrationWithEndpoint(RegistrationSwitch action, quint16 port) {
  if (action != RegistrationSwitch::Register) return performRegistration(action);
  GBDataAccess::GBRegisterServer(kServerClassId, kServerVendor, kServerDescription, kServerProgId, kServerVersion,
                                 uaEndpointUrl(port));
  return 0;
}

}  // namespace kvel::ua
