/*
 * Handles the registration record, a one-time start-up that sets the clients' queue depth and
 * opens item creation, and a client's read through the GBOnDeviceRead callback. readForClient
 * turns the requested handles into one record per item number. The callback then either writes the
 * answer into result arrays or updates the items. Finally one reading is built per handle, in the
 * order the handles were requested.
 */
#include "opc/GBDataAccess.h"

#include "opc/ClientRegistry.h"
#include "opc/RegistrationRecord.h"

namespace kvel {
namespace {

ItemReading readingOf(const ItemInfo& item) {
  return ItemReading{item.handle, item.value, item.quality, item.timestamp, GBResult::Ok};
}

ItemReading unknownItem(ItemHandle handle) {
  ItemReading reading;
  reading.handle = handle;
  reading.error = GBResult::InvalidHandle;
  return reading;
}

}  // namespace

GBResult GBDataAccess::GBRegisterServer(const QUuid& classId, QStringView vendor, QStringView description,
                                        QStringView progId, QStringView version, QStringView endpointUrl) {
  // The record also stores the path of the running program, so a service manager knows what to
  // start.
  const RegistrationRecord record{classId,
                                  vendor.toString(),
                                  description.toString(),
                                  progId.toString(),
                                  version.toString(),
                                  currentProgramPath(),
                                  endpointUrl.toString()};
  return writeRegistrationRecord(record) ? GBResult::Ok : GBResult::Failed;
}

GBResult GBDataAccess::GBUnregisterServer(const QUuid& classId) {
  return removeRegistrationRecord(classId) ? GBResult::Ok : GBResult::Failed;
}

GBResult GBDataAccess::GBInitialize(const QUuid& classId, const GBServerOptions& options, QStringView vendor) {
  // Bad arguments are rejected before the flag is set, so a call that fails this way can be made
  // again.
  if (classId.isNull() || vendor.isEmpty()) return GBResult::InvalidArgument;
  {
    std::lock_guard lock(m_mutex);
    // A second start-up answers Unexpected and leaves the first options in place.
    if (m_initialized) return GBResult::Unexpected;
    m_initialized = true;
    m_options = options;
  }
  clients().setQueueDepth(options.queuedBatches);
  allowItems();
  return GBResult::Ok;
}

GBResult GBDataAccess::GBShutdown(const QString& reason) {
  clients().tellShutdown(reason);
  return GBResult::Ok;
}

int GBDataAccess::GBOnDeviceRead(std::uint32_t, const GBItemRecord*, const GBReadResults*) { return kReadUpdatedItems; }

int GBDataAccess::GBOnListLocales(std::uint32_t& count, const std::uint32_t*& locales) {
  static constexpr std::uint32_t kNeutral[] = {0x0000};
  count = 1;
  locales = kNeutral;
  return 0;
}

std::vector<ItemReading> GBDataAccess::readForClient(std::span<const ItemHandle> handles, ReadMode mode) {
  std::vector<std::optional<ItemInfo>> requested;
  requested.reserve(handles.size());
  // Records start one per item number, with handle 0. For example, if the requested handles have
  // numbers 0 and 5 and there are 6 positions, positions 0 and 5 get handles and the other four
  // stay 0. The records grow if an item's number lies past the length read here.
  std::vector<GBItemRecord> records(itemPositions());
  for (ItemHandle handle : handles) {
    requested.push_back(item(handle));
    if (!requested.back()) continue;
    const std::uint32_t number = requested.back()->number;
    if (number >= records.size()) records.resize(number + 1);
    records[number].handle = handle;
  }
  const auto count = static_cast<std::uint32_t>(records.size());

  // What the server leaves untouched in the result arrays reads as the item holds it.
  std::vector<Variant> values(count);
  std::vector<std::uint16_t> qualities(count);
  std::vector<FileTime> timestamps(count);
  std::vector<GBResult> errors(count, GBResult::Ok);
  for (const auto& found : requested) {
    if (!found) continue;
    values[found->number] = found->value;
    qualities[found->number] = found->quality;
    timestamps[found->number] = found->timestamp;
  }
  const GBReadResults results{values.data(), qualities.data(), timestamps.data(), errors.data()};
  const bool intoResults = mode == ReadMode::IntoResults;
  // Result arrays are passed only in IntoResults mode; with null, the callback can answer only by
  // updating the items.
  const int answer = GBOnDeviceRead(count, records.data(), intoResults ? &results : nullptr);

  std::vector<ItemReading> readings;
  readings.reserve(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const auto& found = requested[i];
    if (!found) {
      readings.push_back(unknownItem(handles[i]));
    } else if (intoResults && answer == kReadAnsweredInResults) {
      const std::uint32_t n = found->number;
      readings.push_back(ItemReading{handles[i], values[n], qualities[n], timestamps[n], errors[n]});
    } else {
      readings.push_back(readingOf(item(handles[i]).value_or(*found)));
    }
  }
  return readings;
}

std::vector<std::uint32_t> GBDataAccess::localesForClient() {
  std::uint32_t count = 0;
  const std::uint32_t* locales = nullptr;
  // A nonzero answer or a null array gives an empty locale list.
  if (GBOnListLocales(count, locales) != 0 || !locales) return {};
  return std::vector<std::uint32_t>(locales, locales + count);
}

GBServerOptions GBDataAccess::optionsForClient() const {
  std::lock_guard lock(m_mutex);
  return m_options;
}

}  // namespace kvel
