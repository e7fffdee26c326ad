#pragma once

#include "archive/ArchiveHistory.h"
#include "opc/ua/address/UaAddressSpace.h"

#include <cstdint>

namespace kvel::ua {

struct UaAggregateFunction {
  std::uint32_t id;  // the AggregateFunction object in namespace 0
  const char* name;
  HistoryAggregate aggregate;
};

inline constexpr UaAggregateFunction kAggregateFunctions[] = {
    {2342, "Average", HistoryAggregate::Average}, {2346, "Minimum", HistoryAggregate::Minimum},
    {2347, "Maximum", HistoryAggregate::Maximum}, {2352, "Count", HistoryAggregate::Count},
    {2357, "Start", HistoryAggregate::Start},     {2358, "End", HistoryAggregate::End},
};

// Server/ServerCapabilities/HistoryServerCapabilities: raw and processed reads of data, the
// aggregates offered, the most values one node gets in one answer. ServerCapabilities and the
// types are made when the address space lacks them.
void addHistoryCapabilities(UaAddressSpace& space, std::uint32_t maxReturnDataValues);

}  // namespace kvel::ua
