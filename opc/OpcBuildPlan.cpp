/*
 * Numbers every enabled parameter in point, device and code order, and gives each an item ID built
 * from the point, port, device, type, address and parameter names, cut to kItemIdChars. It
 * rewrites each device's itemNumbers as it goes, and counts in leftOut the parameters found after
 * capacity is reached.
 */
#include "opc/OpcBuildPlan.h"

#include "config/FixedName.h"
#include "core/Win1251.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace kvel {
namespace {

// Never ends between the two halves of a surrogate pair.
QString cut(const QString& text, qsizetype length) {
  if (text.size() <= length) return text;
  // With length 5 and a high surrogate at position 5, only 4 characters are kept.
  if (length > 0 && text.at(length - 1).isHighSurrogate()) --length;
  return text.left(length);
}

QString uniqueId(const QString& composed, std::uint32_t number, const QSet<QString>& taken) {
  QString id = composed;
  // Repeats only when a name itself ends like a suffix; each further try is a new text.
  for (int attempt = 1; taken.contains(id); ++attempt) {
    QString suffix = QStringLiteral(" #%1").arg(number);
    if (attempt > 1) suffix += QStringLiteral("-%1").arg(attempt);
    // For number 12 the first suffix is " #12" and the second is " #12-2". The composed text is
    // shortened so that the text plus the suffix still fits in kItemIdChars.
    id = cut(composed, kItemIdChars - suffix.size()) + suffix;
  }
  return id;
}

}  // namespace

QString composePointFolderName(const QString& pointName, const QString& portName) {
  // One arg() call, so that a "%" in a name is never taken for a place-holder.
  return QStringLiteral("%1(%2)").arg(pointName, portName.left(kItemIdPortChars));
}

QString composeItemId(const ConnectionPoint& point, const Device& device, const DeviceCatalog& catalog, int code) {
  const QString id = QStringLiteral("%1.%2(%3 №%4).%5")
                         .arg(composePointFolderName(fixedName(point.name), fromWin1251(fixedAnsi(point.portName))),
                              fixedName(device.name), catalog.typeName(device.typeIndex),
                              QString::number(device.address), catalog.parameterName(code));
  return cut(id, kItemIdChars);
}

OpcBuildPlan planAddressSpace(Configuration& configuration, const DeviceCatalog& catalog, std::size_t capacity) {
  OpcBuildPlan plan;
  QSet<QString> taken;
  for (int i = 0; i < configuration.pointCount; ++i) {
    ConnectionPoint& point = configuration.points[i];
    for (int j = 0; j < point.deviceCount; ++j) {
      Device& device = point.devices[j];
      // Every number is reset to NoItem first, so numbers from an earlier build never survive.
      std::fill(std::begin(device.itemNumbers), std::end(device.itemNumbers), NoItem);
      for (int code = 0; code < kParameterCodes; ++code) {
        if (!(device.paramMask & (1u << code))) continue;
        // Once capacity is reached, the remaining enabled codes are only counted and keep NoItem.
        if (plan.items.size() == capacity) {
          ++plan.leftOut;
          continue;
        }
        // The number is the item's position in the plan, so numbers run without gaps from 0.
        const auto number = static_cast<std::uint32_t>(plan.items.size());
        QString id = uniqueId(composeItemId(point, device, catalog, code), number, taken);
        taken.insert(id);
        plan.items.push_back(PlannedItem{number, std::move(id)});
        device.itemNumbers[code] = number;
      }
    }
  }
  return plan;
}

}  // namespace kvel
