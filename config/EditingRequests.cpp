/*
 * Turns the configuration and the device catalog into the plain values the editing dialogs are
 * filled with. Port names are decoded from the records' 8-bit buffers so they can be compared with
 * the machine's port names. freePorts keeps only ports a record can store and no other point
 * holds; the device and group requests list points, types, parameter names and watched parameters
 * in model order.
 */
#include "config/EditingRequests.h"

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"
#include "core/Win1251.h"

#include <algorithm>

namespace kvel {
namespace {

QString pointPort(const ConnectionPoint& point) { return fromWin1251(fixedAnsi(point.portName)); }

// exceptPoint lets an edited point keep its own port on offer; -1 matches no index, so every point
// counts. "COM3" and "com3" count as the same port.
bool usedByAnotherPoint(const Configuration& configuration, const QString& port, int exceptPoint) {
  for (int i = 0; i < configuration.pointCount; ++i) {
    if (i != exceptPoint && pointPort(configuration.points[i]).compare(port, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

QByteArray storablePortName(const QString& port) {
  const QByteArray bytes = toWin1251(port);
  // The round trip rejects a name the code page would alter. A name over kPortNameChars (19)
  // bytes, such as a 20-byte one, and an empty name also give the empty answer.
  if (bytes.isEmpty() || bytes.size() > kPortNameChars || fromWin1251(bytes) != port) return {};
  return bytes;
}

QStringList freePorts(const Configuration& configuration, const QStringList& machinePorts, int exceptPoint) {
  QStringList free;
  for (const QString& port : machinePorts) {
    if (!storablePortName(port).isEmpty() && !usedByAnotherPoint(configuration, port, exceptPoint)) free.append(port);
  }
  return free;
}

DeviceFormRequest deviceFormRequest(const Configuration& configuration, const DeviceCatalog& catalog) {
  DeviceFormRequest request;
  for (int i = 0; i < configuration.pointCount; ++i) {
    const ConnectionPoint& point = configuration.points[i];
    DevicePointChoice choice;
    choice.caption = fixedName(point.name) + QStringLiteral(" (") + pointPort(point) + QStringLiteral(")");
    for (int j = 0; j < point.deviceCount; ++j) choice.usedAddresses.push_back(point.devices[j].address);
    request.points.push_back(std::move(choice));
  }
  // Types beyond kMaxDeviceTypes are left out even when the catalog counts more.
  const int typeCount = std::min<int>(catalog.typeCount, kMaxDeviceTypes);
  for (int t = 0; t < typeCount; ++t) request.types.push_back({catalog.typeName(t), catalog.typeMask(t)});
  for (int code = 0; code < kParameterCodes; ++code) request.parameterNames.append(catalog.parameterName(code));
  return request;
}

std::vector<GroupLine> groupLines(const Configuration& configuration, const DeviceCatalog& catalog) {
  std::vector<GroupLine> lines;
  forEachWatched(configuration, [&](const ConnectionPoint& point, const Device& device, int code) {
    const QString text = fixedName(point.name) + u'.' + fixedName(device.name) + u'.' + catalog.parameterName(code);
    // Members are keyed by the point's and the device's numbers, not by their positions in the
    // arrays.
    lines.push_back({text, GroupMember{point.number, device.number, static_cast<std::uint8_t>(code)}});
  });
  return lines;
}

}  // namespace kvel
