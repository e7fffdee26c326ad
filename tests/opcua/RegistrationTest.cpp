/*
 * Registers the server on port 4841 under a temporary data home, checks that the record file holds
 * the opc.tcp URL for that port, then unregisters and checks that the file is gone.
 */
#include "opc/RegistrationRecord.h"
#include "opc/ServerIdentity.h"
#include "opc/ua/endpoint/UaRegistration.h"
#include "tests/support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kvel {
namespace {

TEST(UaRegistration, TheRecordNamesTheEndpointAndUnregisteringRemovesIt) {
  test::TempFolder home;
  ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
  EXPECT_EQ(ua::performRegistrationWithEndpoint(RegistrationSwitch::Register, 4841), 0);
  QFile record(registrationFilePath(kServerClassId));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_TRUE(record.readAll().contains("opc.tcp://localhost:4841"));
  // The file is closed before unregistering, so no read handle stays open while it is removed.
  record.close();
  EXPECT_EQ(ua::performRegistrationWithEndpoint(RegistrationSwitch::Unregister, 4841), 0);
  EXPECT_FALSE(record.exists());
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kvel
