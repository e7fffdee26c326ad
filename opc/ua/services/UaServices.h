/*
 * Declares every service named in the service table, each with the UaService signature: it reads
 * its request from the call's reader, just past the header. It returns the encoded response, or an
 * empty array when the answer is sent later. Faults of the whole request are thrown as
 * ServiceError.
 */
#pragma once

#include "opc/ua/services/UaServer.h"
#include "opc/ua/services/UaServiceTable.h"

namespace kvel::ua {

// Discovery services, callable without a session.
QByteArray serviceGetEndpoints(UaServiceCall& call);
QByteArray serviceFindServers(UaServiceCall& call);
// Makes the session; the client must then activate it with ActivateSession.
QByteArray serviceCreateSession(UaServiceCall& call);
QByteArray serviceActivateSession(UaServiceCall& call);
QByteArray serviceCloseSession(UaServiceCall& call);
QByteArray serviceBrowse(UaServiceCall& call);
QByteArray serviceBrowseNext(UaServiceCall& call);
QByteArray serviceTranslateBrowsePaths(UaServiceCall& call);
QByteArray serviceRead(UaServiceCall& call);
QByteArray serviceWrite(UaServiceCall& call);
QByteArray serviceCreateSubscription(UaServiceCall& call);
QByteArray serviceModifySubscription(UaServiceCall& call);
QByteArray serviceSetPublishingMode(UaServiceCall& call);
QByteArray serviceDeleteSubscriptions(UaServiceCall& call);
QByteArray serviceCreateMonitoredItems(UaServiceCall& call);
QByteArray serviceModifyMonitoredItems(UaServiceCall& call);
QByteArray serviceSetMonitoringMode(UaServiceCall& call);
QByteArray serviceDeleteMonitoredItems(UaServiceCall& call);
// Returns an empty array and is answered later, when notifications are ready.
QByteArray servicePublish(UaServiceCall& call);
QByteArray serviceRepublish(UaServiceCall& call);
// Listed under kHistoryReadRequestId and answered from the archive that enableHistory sets up.
QByteArray serviceHistoryRead(UaServiceCall& call);

// An array of operations, checked against the server's limit and not empty.
std::int32_t readOperationCount(UaServiceCall& call, int minElementBytes);

}  // namespace kvel::ua
