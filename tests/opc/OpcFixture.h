/*
 * Shared setup for the OPC server tests: a fixture holding a configuration, a device catalog, a
 * recording log, a manual clock and a server built on that clock. Tests add points and devices,
 * build() starts the server's init thread and waits for it, and attach() opens a client session on
 * the result.
 */
#pragma once

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"
#include "opc/COPCServer.h"
#include "opc/OpcClientSession.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvel::test {

// Turns a list of parameter codes into a bit mask, so {0, 5} gives 0x21; each code must be below
// 32.
inline std::uint32_t codes(std::initializer_list<int> list) {
  std::uint32_t mask = 0;
  for (int code : list) mask |= 1u << code;
  return mask;
}

// A configuration and catalog as the main window holds them, the store as polling leaves it
// after a start, and the server built from them.
class OpcServerFixture : public ::testing::Test {
 protected:
  // In UTC, so that stamps taken on client threads need no time-zone work.
  ManualClock clock{QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45), Qt::UTC)};
  std::unique_ptr<Configuration> config = std::make_unique<Configuration>();
  DeviceCatalog catalog;
  RecordingLog log;
  std::unique_ptr<COPCServer> server = std::make_unique<COPCServer>(clock);

  OpcServerFixture() {
    // Two device types, and a name for every parameter code: fixed names for the first three,
    // "Параметр" with the code number for the rest.
    catalog.typeCount = 2;
    setFixedName(catalog.deviceTypes[0].name, u"ДУ-1");
    setFixedName(catalog.deviceTypes[1].name, u"ДД-2");
    const char16_t* names[] = {u"Уровень", u"Давление", u"Температура"};
    for (int code = 0; code < kParameterCodes; ++code) {
      catalog.parameterDefs[code].code = static_cast<std::uint8_t>(code);
      setFixedName(catalog.parameterDefs[code].name,
                   code < 3 ? QString::fromUtf16(names[code]) : QStringLiteral("Параметр %1").arg(code));
    }
  }

  int addPoint(const QString& name, const QByteArray& port) {
    config->appendPoint(name, port, 1.0f, 1);
    // appendPoint adds at the end, so the new point's index is pointCount - 1.
    return config->pointCount - 1;
  }
  Device& addDevice(int point, const QString& name, int type, int address, std::uint32_t mask) {
    config->appendDevice(point, name, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(address), mask);
    Device& device = config->points[point].devices[config->points[point].deviceCount - 1];
    // Every code starts with NoValue and QualityNotConnected, the state the store holds before a
    // device's first answer.
    for (int code = 0; code < kParameterCodes; ++code) {
      device.values[code] = NoValue;
      device.qualities[code] = QualityNotConnected;
    }
    return device;
  }
  Device& device(int point, int index) { return config->points[point].devices[index]; }

  void build() {
    server->startInitThread(*config, catalog, log);
    server->waitForInitialization();
  }
  std::unique_ptr<OpcClientSession> attach() {
    auto session = server->attachClient();
    EXPECT_NE(session, nullptr);
    return session;
  }
};

}  // namespace kvel::test
