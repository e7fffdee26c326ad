#pragma once

#include "opc/FileTime.h"
#include "opc/Variant.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kvel {

// Handles are never 0: a 0 in a read request's item record means "not requested".
using ItemHandle = std::uint32_t;

enum class GBResult : std::int32_t {
  Ok = 0,
  InvalidArgument,
  InvalidHandle,
  NotInitialized,
  Unexpected,
  Failed,
};

// OPC DA quality of an item that has been created but not yet set: bad, waiting for initial data.
inline constexpr std::uint16_t kQualityWaitingForInitialData = 0x20;
inline constexpr std::uint32_t kAccessReadable = 1;

// What GBInitialize is told; offered to clients as it is.
struct GBServerOptions {
  std::uint32_t minUpdateRateMs = 125;
  std::uint32_t localeId = 0;
  // Batches kept for a client that has not taken them; older ones are dropped.
  std::uint32_t queuedBatches = 8;
  std::uint32_t keepAliveMs = 4000;
  // 1: every item is a leaf of the one root, with no branches.
  std::uint32_t flatAddressSpace = 1;
};

struct ItemUpdate {
  ItemHandle handle = 0;
  std::uint32_t number = 0;
  Variant value;
  std::uint16_t quality = 0;
  FileTime timestamp;
};

// The updates between one GBBeginUpdate and its GBEndUpdate, reaching every client together.
struct ItemBatch {
  std::uint32_t flag = 0;  // the GBEndUpdate flag: 0 periodic, 1 on demand
  std::vector<ItemUpdate> updates;
};

// An item as browsing shows it, with its last value.
struct ItemInfo {
  ItemHandle handle = 0;
  std::uint32_t number = 0;
  QString id;
  std::uint32_t accessRights = 0;
  VarType canonicalType = VarType::Empty;
  Variant value;
  std::uint16_t quality = kQualityWaitingForInitialData;
  FileTime timestamp;
};

struct ItemReading {
  ItemHandle handle = 0;
  Variant value;
  std::uint16_t quality = 0;
  FileTime timestamp;
  GBResult error = GBResult::Ok;
};

enum class ReadMode {
  // The read callback updates the toolkit's items in a batch; the answer comes from them.
  ThroughItems,
  // The read callback writes the answer into result arrays.
  IntoResults,
};

// Answers of GBOnDeviceRead.
inline constexpr int kReadUpdatedItems = 1;
inline constexpr int kReadAnsweredInResults = 2;

// One entry of a device read, at the position of the item number.
struct GBItemRecord {
  ItemHandle handle = 0;  // 0: not requested
};

// The result arrays of a device read; each has one entry per item record.
struct GBReadResults {
  Variant* values = nullptr;
  std::uint16_t* qualities = nullptr;
  FileTime* timestamps = nullptr;
  GBResult* errors = nullptr;
};

}  // namespace kvel
