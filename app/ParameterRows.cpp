/*
 * Walks the watched parameter codes of a point or device in the configuration and hands each one
 * to a visitor as a ParameterRow with caption and key. It also formats the store's quality, value
 * and read time for the list, and picks the images for tree nodes. The list and the tree both rely
 * on the walk order, which is device by device and code by code, ascending.
 */
#include "app/ParameterRows.h"

#include "core/DateTimeValue.h"
#include "core/LocaleDateTime.h"

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"

#include <QDateTime>

#include <cmath>

namespace kvel {
namespace {

// Up to three missed polls still shows a device as good.
constexpr int kMaxMissesShownGood = 3;
// Fixed notation keeps 15 significant digits; larger values go to exponent form.
constexpr double kFixedNotationLimit = 1e15;

void visitDevice(const ConnectionPoint& point, const Device& device, const DeviceCatalog& catalog, bool pointNode,
                 const std::function<void(const ParameterRow&)>& visit) {
  const QString pointName = fixedName(point.name);
  const QString deviceName = fixedName(device.name);
  for (int code = 0; code < kParameterCodes; ++code) {
    // Bit code of paramMask marks that code as watched, and unmarked codes are skipped.
    if ((device.paramMask & (1u << code)) == 0) continue;
    const QString parameterName = catalog.parameterName(code);
    ParameterRow row;
    row.point = point.number;
    row.device = device.number;
    row.code = code;
    // On a point's node, device 2's parameter P is captioned "Dev2.P" so rows of different devices
    // can be told apart.
    row.caption = pointNode ? deviceName + QLatin1Char('.') + parameterName : parameterName;
    row.key = archiveId(point.number, device.number, code) + QLatin1Char('|') + pointName + QLatin1Char('.') +
              deviceName + QLatin1Char('.') + parameterName;
    row.deviceName = deviceName;
    row.parameterName = parameterName;
    visit(row);
  }
}

}  // namespace

void forEachParameterRow(const Configuration& configuration, const DeviceCatalog& catalog, int pointIndex,
                         int deviceIndex, const std::function<void(const ParameterRow&)>& visit) {
  // An out-of-range point, or a device index at or past deviceCount, visits nothing.
  if (pointIndex < 0 || pointIndex >= configuration.pointCount) return;
  const ConnectionPoint& point = configuration.points[pointIndex];
  if (deviceIndex < 0) {
    for (int j = 0; j < point.deviceCount; ++j) visitDevice(point, point.devices[j], catalog, true, visit);
  } else if (deviceIndex < point.deviceCount) {
    visitDevice(point, point.devices[deviceIndex], catalog, false, visit);
  }
}

bool isKnownQuality(std::int16_t quality) {
  return quality == QualityGood || quality == QualityNotConnected || quality == QualityNotResponding;
}

QString qualityText(std::int16_t quality) {
  switch (quality) {
    case QualityGood: return QStringLiteral("Норма - без уточнений");
    case QualityNotConnected: return QStringLiteral("Плохое - устройство не подключено");
    case QualityNotResponding: return QStringLiteral("Плохое - устройство не отвечает");
    default: return kUnknownText;
  }
}

ImageIndex qualityImage(std::int16_t quality) {
  if (quality == QualityGood) return ImageGood;
  // Good gives ImageGood, the two bad qualities give ImageFault, and any other word gives
  // ImageNone.
  return isKnownQuality(quality) ? ImageFault : ImageNone;
}

QString valueText(float value, const QLocale& locale) {
  QLocale plain = locale;
  plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
  const double v = value;
  // The float is widened to double before formatting, e.g. 12.5f gives "12.500". NaN, infinities
  // and magnitudes from 1e15 up take exponent form with 14 decimals.
  if (std::isfinite(v) && std::fabs(v) < kFixedNotationLimit) return plain.toString(v, 'f', 3);
  return plain.toString(v, 'E', 14);
}

QString readTimeText(double days, const QLocale& locale) {
  // Zero is a code never read; a value no date can hold (from a file) is no time either.
  if (days == 0.0) return {};
  const DateTimeReading when = readDateTimeValue(days);
  // A days value that gives no valid date yields an empty text rather than a wrong date.
  return when.date.isValid() ? localeDateTimeText(when.date, when.time, locale) : QString();
}

// A point with no bound port always shows as good.
ImageIndex pointImage(bool portBound, bool portOpen) { return portBound && !portOpen ? ImageFault : ImageGood; }

ImageIndex deviceImage(const Device& device) {
  // answered 0 shows a fault even when missCount is 0.
  return device.answered != 0 && device.missCount <= kMaxMissesShownGood ? ImageGood : ImageFault;
}

}  // namespace kvel
