/*
 * Maps each request's type id to the function that answers it and to the two checks made before
 * that call: whether the request must name an existing session, and whether that session must
 * already be activated. The table is a fixed array searched in order; a request whose id is not
 * listed finds nothing.
 */
#include "opc/ua/services/UaServiceTable.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/services/UaHistory.h"
#include "opc/ua/services/UaServices.h"

#include <algorithm>

namespace kvel::ua {

namespace {
// Fields per entry: request type id, service, needsSession, needsActivation. Discovery and
// CreateSession need no session; Activate and CloseSession need one that is not yet activated;
// every other service needs an activated session.
constexpr UaServiceEntry kServices[] = {
    {id::GetEndpointsRequest, serviceGetEndpoints, false, false},
    {id::FindServersRequest, serviceFindServers, false, false},
    {id::CreateSessionRequest, serviceCreateSession, false, false},
    {id::ActivateSessionRequest, serviceActivateSession, true, false},
    {id::CloseSessionRequest, serviceCloseSession, true, false},
    {id::BrowseRequest, serviceBrowse, true, true},
    {id::BrowseNextRequest, serviceBrowseNext, true, true},
    {id::TranslateBrowsePathsRequest, serviceTranslateBrowsePaths, true, true},
    {id::ReadRequest, serviceRead, true, true},
    {id::WriteRequest, serviceWrite, true, true},
    {id::CreateSubscriptionRequest, serviceCreateSubscription, true, true},
    {id::ModifySubscriptionRequest, serviceModifySubscription, true, true},
    {id::SetPublishingModeRequest, serviceSetPublishingMode, true, true},
    {id::DeleteSubscriptionsRequest, serviceDeleteSubscriptions, true, true},
    {id::CreateMonitoredItemsRequest, serviceCreateMonitoredItems, true, true},
    {id::ModifyMonitoredItemsRequest, serviceModifyMonitoredItems, true, true},
    {id::SetMonitoringModeRequest, serviceSetMonitoringMode, true, true},
    {id::DeleteMonitoredItemsRequest, serviceDeleteMonitoredItems, true, true},
    {id::PublishRequest, servicePublish, true, true},
    {id::RepublishRequest, serviceRepublish, true, true},
    {kHistoryReadRequestId, serviceHistoryRead, true, true},
};
}  // namespace

const UaServiceEntry* findService(const NodeId& requestTypeId) {
  // Linear search that builds a numeric NodeId from each entry and compares it with the request's
  // whole NodeId.
  const auto entry = std::find_if(
      std::begin(kServices), std::end(kServices),
      [&requestTypeId](const UaServiceEntry& e) { return requestTypeId == NodeId::numericId(e.requestTypeId); });
  // The pointer points into the static table, so it stays valid for the whole run.
  return entry == std::end(kServices) ? nullptr : entry;
}

}  // namespace kvel::ua
