/*
 * Holds the fixed-size tables of connection points, their devices and parameter groups, and the
 * operations that add and remove records while keeping record numbers equal to positions. Removal
 * shifts later records down one slot and zeroes the freed last slot. Each point owns its poll
 * timer, which clear, removePoint and the destructor delete. forEachWatched walks every watched
 * parameter in point, device and code order, and archiveId names one such parameter.
 */
#include "config/Configuration.h"

#include "config/FixedName.h"
#include "core/Timer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

namespace kvel {
namespace {

// The records are zeroed byte by byte, which also nulls a point's port and timer pointers.
void zero(ConnectionPoint& point) { std::memset(static_cast<void*>(&point), 0, sizeof point); }
void zero(Device& device) { std::memset(static_cast<void*>(&device), 0, sizeof device); }

void destroyPollTimer(ConnectionPoint& point) {
  // Because the pointer is nulled after the delete, a second call on the same record deletes
  // nothing.
  delete point.pollTimer;
  point.pollTimer = nullptr;
}

}  // namespace

Configuration::Configuration() {
  // All kMaxPoints and kMaxGroups records start as zero bytes, not only the counted ones.
  std::memset(static_cast<void*>(points), 0, sizeof points);
  std::memset(static_cast<void*>(groups), 0, sizeof groups);
}

Configuration::~Configuration() {
  for (int i = 0; i < pointCount; ++i) destroyPollTimer(points[i]);
}

void Configuration::clear() {
  for (int i = 0; i < pointCount; ++i) destroyPollTimer(points[i]);
  // The timers are deleted first, because zeroing drops the only pointer to them.
  for (auto& point : points) zero(point);
  pointCount = 0;
  groupCount = 0;
}

void Configuration::appendPoint(QStringView name, const QByteArray& portName, float pollPeriod, std::uint8_t enabled) {
  // Writes slot pointCount, so pointCount must be below kMaxPoints; the new point's number is its
  // index.
  ConnectionPoint& point = points[pointCount];
  zero(point);
  point.number = pointCount;
  setFixedName(point.name, name);
  setFixedAnsi(point.portName, portName);
  point.baudRate = kBaudRateCode;
  point.dataBits = kDataBitsCode;
  point.parity = kParityCode;
  point.stopBits = kStopBitsCode;
  point.pollPeriod = pollPeriod;
  point.enabled = enabled;
  ++pointCount;
}

void Configuration::removePoint(int pointIndex) {
  destroyPollTimer(points[pointIndex]);
  // Each later point moves down one slot by plain copy, carrying its port and timer pointers with
  // it, and is renumbered together with the pointNumber of each of its devices. Removing point 0
  // of three moves point 1 to slot 0 and point 2 to slot 1.
  for (int i = pointIndex + 1; i < pointCount; ++i) {
    points[i - 1] = points[i];
    ConnectionPoint& moved = points[i - 1];
    moved.number = static_cast<std::uint8_t>(i - 1);
    for (int j = 0; j < moved.deviceCount; ++j) moved.devices[j].pointNumber = moved.number;
  }
  // The last slot still holds a copy of the moved point's timer pointer; zeroing it, rather than
  // destroying it, leaves that timer owned by its new slot.
  zero(points[pointCount - 1]);
  --pointCount;
}

void Configuration::appendDevice(int pointIndex, QStringView name, std::uint8_t typeIndex, std::uint8_t address,
                                 std::uint32_t paramMask) {
  ConnectionPoint& point = points[pointIndex];
  // Writes slot deviceCount of the point, so deviceCount must be below kMaxDevices.
  Device& device = point.devices[point.deviceCount];
  device.number = point.deviceCount;
  device.pointNumber = static_cast<std::uint32_t>(pointIndex);
  setFixedName(device.name, name);
  device.typeIndex = typeIndex;
  device.address = address;
  device.paramMask = paramMask;
  // A device made after the OPC build has no items in this run.
  std::fill(std::begin(device.itemNumbers), std::end(device.itemNumbers), NoItem);
  ++point.deviceCount;
}

void Configuration::removeDevice(int pointIndex, int deviceIndex) {
  ConnectionPoint& point = points[pointIndex];
  // The devices stay in the same point, so only their number changes and pointNumber is kept.
  for (int j = deviceIndex + 1; j < point.deviceCount; ++j) {
    point.devices[j - 1] = point.devices[j];
    point.devices[j - 1].number = static_cast<std::uint8_t>(j - 1);
  }
  zero(point.devices[point.deviceCount - 1]);
  --point.deviceCount;
}

void Configuration::appendGroup(std::vector<GroupMember> members) {
  // Members are ordered lexicographically, so (1,0,5) sorts before (1,2,0); equal members are kept
  // as duplicates.
  std::sort(members.begin(), members.end(), [](const GroupMember& a, const GroupMember& b) {
    return std::tie(a.point, a.device, a.code) < std::tie(b.point, b.device, b.code);
  });
  ParameterGroup& group = groups[groupCount];
  std::memset(static_cast<void*>(&group), 0, sizeof group);
  group.number = groupCount;
  for (const GroupMember& member : members) {
    // Members past kMaxGroupMembers are dropped after the sort, so the ones that sort last are
    // lost.
    if (group.memberCount == kMaxGroupMembers) break;
    group.memberPoints[group.memberCount] = member.point;
    group.memberDevices[group.memberCount] = member.device;
    group.memberCodes[group.memberCount] = member.code;
    ++group.memberCount;
  }
  ++groupCount;
}

void forEachWatched(const Configuration& configuration,
                    const std::function<void(const ConnectionPoint&, const Device&, int code)>& visit) {
  for (int i = 0; i < configuration.pointCount; ++i) {
    const ConnectionPoint& point = configuration.points[i];
    for (int j = 0; j < point.deviceCount; ++j) {
      const Device& device = point.devices[j];
      for (int code = 0; code < kParameterCodes; ++code) {
        // Bit code of paramMask marks that code as watched: mask 0b101 visits codes 0 and 2.
        if (device.paramMask & (1u << code)) visit(point, device, code);
      }
    }
  }
}

QString archiveId(int pointNumber, int deviceNumber, int code) {
  // Each value becomes at least two upper-case hex digits, zero-padded: point 1, device 10 and
  // code 3 give "010A03".
  return QString::asprintf("%02X%02X%02X", pointNumber, deviceNumber, code);
}

}  // namespace kvel
