/*
 * Fills the test catalog with two device types and named parameter codes, and grows the
 * Configuration with numbered points and devices. Names, ports and addresses are derived from the
 * current counts, so repeated calls carry on the numbering instead of restarting it.
 */
#include "tests/config_commands/PlantFixture.h"

#include "config/FixedName.h"

namespace kvel::test {

Plant::Plant() {
  catalog.typeCount = 2;
  setFixedName(catalog.deviceTypes[0].name, u"Уровнемер");
  catalog.deviceTypes[0].paramMask = 0b101;
  setFixedName(catalog.deviceTypes[1].name, u"Термометр");
  catalog.deviceTypes[1].paramMask = 0b1000'1000;
  // Every parameter code is named "П" followed by its number, e.g. code 7 becomes "П7".
  for (int code = 0; code < kParameterCodes; ++code) {
    catalog.parameterDefs[code].code = static_cast<std::uint8_t>(code);
    setFixedName(catalog.parameterDefs[code].name, QStringLiteral("П%1").arg(code));
  }
}

void Plant::addPoints(int count) {
  for (int n = 0; n < count; ++n) {
    // Taken from pointCount, so after addPoints(2) a further call adds Точка_2 on ttyS2.
    const int i = config->pointCount;
    config->appendPoint(QStringLiteral("Точка_%1").arg(i), QByteArray("ttyS") + QByteArray::number(i), 4.2f, 1);
  }
}

void Plant::addDevices(int pointIndex, int count) {
  for (int n = 0; n < count; ++n) {
    // The address is one past the point's device count, so the third device gets address 3.
    const int address = config->points[pointIndex].deviceCount + 1;
    config->appendDevice(pointIndex, QStringLiteral("Устр_%1").arg(address), 0, static_cast<std::uint8_t>(address),
                         0b101);
  }
}

}  // namespace kvel::test
