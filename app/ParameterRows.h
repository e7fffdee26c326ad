#pragma once

#include "app/ImageIndex.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

namespace kvel {

class Configuration;
struct ConnectionPoint;
struct Device;
struct DeviceCatalog;

// One row of the parameter list: which store entry it shows, its caption and its key
// "%02X%02X%02X|point.device.parameter" (the archive id first).
struct ParameterRow {
  int point = 0;
  int device = 0;
  int code = 0;
  QString caption;
  QString key;
  QString deviceName;
  QString parameterName;
};

// The rows of a tree node in list order. deviceIndex -1: the point's node, whose rows are
// every device's watched codes captioned "device.parameter"; otherwise the device's codes
// captioned with the parameter name.
void forEachParameterRow(const Configuration& configuration, const DeviceCatalog& catalog, int pointIndex,
                         int deviceIndex, const std::function<void(const ParameterRow&)>& visit);

inline const QString kUnknownText = QStringLiteral("неизвестно");

bool isKnownQuality(std::int16_t quality);
// "неизвестно" for a word outside the three the store writes.
QString qualityText(std::int16_t quality);
ImageIndex qualityImage(std::int16_t quality);

// Fixed notation with 3 decimals and the locale's separator, without digit grouping.
QString valueText(float value, const QLocale& locale);
// A read time in days since 1899-12-30 as the locale's short date and long time; empty for a
// code never read (0) and for a value that is no date.
QString readTimeText(double days, const QLocale& locale);

// 12 for a point whose bound port failed to open, else 11.
ImageIndex pointImage(bool portBound, bool portOpen);
// 11 for a device that answered since polling started and missed at most 3 polls, else 12.
ImageIndex deviceImage(const Device& device);

}  // namespace kvel
