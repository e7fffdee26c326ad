/*
 * Clears the catalog, then fills one device type per key of the Devices section, up to
 * kMaxDeviceTypes, with its name and parameter bit mask, and gives every parameter code its name
 * from the Parameters section.
 */
#include "app/CatalogReader.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"

#include <algorithm>

namespace kvel {

void readDeviceCatalog(const IniFile& file, DeviceCatalog& catalog) {
  catalog = DeviceCatalog{};
  const auto typeCount = std::min<qsizetype>(file.keys(ini::Devices).size(), kMaxDeviceTypes);
  catalog.typeCount = static_cast<std::uint8_t>(typeCount);
  for (int t = 0; t < typeCount; ++t) {
    DeviceType& type = catalog.deviceTypes[t];
    setFixedName(type.name, file.readText(ini::Devices, QStringLiteral("D%1").arg(t)));
    type.paramMask =
        static_cast<std::uint32_t>(file.readInteger(ini::DeviceParameters, QStringLiteral("P%1").arg(t), 0));
  }
  for (int code = 0; code < kParameterCodes; ++code) {
    ParameterDef& def = catalog.parameterDefs[code];
    def.code = static_cast<std::uint8_t>(code);
    // The hex digits are padded and upper-cased, but the prefix is not: code 10 gives "a", then
    // "0a", then "0A", so the key is "0x0A".
    const QString key = QStringLiteral("0x") + QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    setFixedName(def.name, file.readText(ini::Parameters, key));
  }
}

}  // namespace kvel
