#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kvel {

namespace sparkplug {
inline const QString kNamespace = QStringLiteral("spBv1.0");
inline const QString kBdSeq = QStringLiteral("bdSeq");
inline const QString kRebirth = QStringLiteral("Node Control/Rebirth");
inline const QString kQuality = QStringLiteral("Quality");
// The payload's data types used here.
enum DataType : std::uint32_t { Int32 = 3, Int64 = 4, UInt64 = 8, Float = 9, Boolean = 11 };
// OPC DA's bad quality with no detail: a value the gauge reported as missing.
inline constexpr std::int16_t kQualityBad = 0x00;
}  // namespace sparkplug

// A node metric: a counter of a line.
struct NodeCounter {
  QString name;
  std::uint64_t alias = 0;
  std::uint64_t value = 0;
};

// One watched parameter as a device message carries it.
struct GaugeReading {
  QString name;
  std::uint64_t alias = 0;
  std::int64_t utcMs = 0;
  float value = 0;
  std::int16_t quality = 0;
};

enum class DeviceMessage {
  Birth,       // names, aliases and data types
  Data,        // aliases only
  Historical,  // names only, flagged historical: aliases of an earlier birth mean nothing now
};

// The quality a reading is published with: a missing value is bad whatever the store says.
std::int16_t publishedQuality(float value, std::int16_t quality);

std::string encodeNodeDeath(std::uint64_t bdSeq, std::int64_t nowMs);
std::string encodeNodeBirth(std::uint64_t bdSeq, std::int64_t nowMs, const std::vector<NodeCounter>& counters);
std::string encodeNodeData(std::int64_t nowMs, std::uint64_t seq, const std::vector<NodeCounter>& counters);
std::string encodeDeviceMessage(DeviceMessage kind, std::int64_t nowMs, std::uint64_t seq,
                                const std::vector<GaugeReading>& readings);
std::string encodeDeviceDeath(std::int64_t nowMs, std::uint64_t seq);
// A payload kept for later, sent now: its seq and time stamp are replaced. Empty when the bytes
// are not a payload.
std::string restampPayload(const std::string& payload, std::int64_t nowMs, std::uint64_t seq);
// An NCMD that asks for births again.
bool asksForRebirth(const void* data, int size);

}  // namespace kvel
