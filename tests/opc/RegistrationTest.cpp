/*
 * Covers registration from the command line: parsing a register or unregister switch out of the
 * joined arguments, and writing or removing the registration record. The record is a key=value
 * file named after the class ID under the XDG data folder. The record tests point XDG_DATA_HOME at
 * a temporary folder for each test and clear it afterwards.
 */
#include "opc/GBDataAccess.h"
#include "opc/RegistrationRecord.h"
#include "opc/RegistrationSwitch.h"
#include "opc/ServerIdentity.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>

namespace kvel {
namespace {

TEST(RegistrationSwitchTest, TheWholeRestAfterTheFirstMarkerMustMatch) {
  struct Case {
    const char* commandLine;
    RegistrationSwitch expected;
  };
  // After the first "-", or "/" when there is no "-", the whole rest must be one of the switch
  // words in any letter case; trailing text or a space gives None.
  const Case cases[] = {
      {"-regserver", RegistrationSwitch::Register},
      {"/r", RegistrationSwitch::Register},
      {"-RegServer", RegistrationSwitch::Register},
      {"/R", RegistrationSwitch::Register},
      {"-unregserver", RegistrationSwitch::Unregister},
      {"/UNREGSERVER", RegistrationSwitch::Unregister},
      {"-u", RegistrationSwitch::Unregister},
      {"-regserver x", RegistrationSwitch::None},
      {"-r ", RegistrationSwitch::None},
      {"--r", RegistrationSwitch::None},
      {"regserver", RegistrationSwitch::None},
      {"", RegistrationSwitch::None},
      {"-Embedding", RegistrationSwitch::None},
      {"-f:/tmp/a.cfg", RegistrationSwitch::None},
      {"/u -x", RegistrationSwitch::None},  // "-" is looked for first
      {"x/y -r", RegistrationSwitch::Register},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(parseRegistrationSwitch(QString::fromUtf8(c.commandLine)), c.expected);
  }
}

TEST(RegistrationSwitchTest, ArgumentsAreJoinedIntoOneCommandLine) {
  const char* single[] = {"/opt/kvel/kvel", "-regserver"};
  const char* two[] = {"/opt/kvel/kvel", "-regserver", "x"};
  const char* path[] = {"/opt/kvel-r/kvel"};
  EXPECT_EQ(registrationSwitch(2, single), RegistrationSwitch::Register);
  EXPECT_EQ(registrationSwitch(3, two), RegistrationSwitch::None);
  // The dash inside the program path is followed by more text, so it gives no switch.
  EXPECT_EQ(registrationSwitch(1, path), RegistrationSwitch::None);
}

class RegistrationRecordTest : public ::testing::Test {
 protected:
  test::TempFolder home;
  // XDG_DATA_HOME points the record folder into the temporary folder while the test runs.
  void SetUp() override { ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
  QString recordPath() const {
    return home.file(QStringLiteral("kvel-quorralink/opc-servers/") + kServerClassId.toString(QUuid::WithoutBraces) +
                     QStringLiteral(".conf"));
  }
};

TEST_F(RegistrationRecordTest, RegisterWritesTheRecordAndUnregisterRemovesIt) {
  EXPECT_EQ(performRegistration(RegistrationSwitch::Register), 0);

  QFile file(recordPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The record holds the upper-case class ID, the identity fields, the running program's path and
  // the -Embedding argument, one key per line.
  const QByteArray expected = "ClassId=" + kServerClassId.toString().toUpper().toUtf8() +
                              "\nVendor=HALVEK\nDescription=KVEL QUORRALINK\nProgId=KVEL.QL\nVersion=1\nProgram=" +
                              currentProgramPath().toUtf8() + "\nArguments=-Embedding\n";
  EXPECT_EQ(file.readAll(), expected);
  file.close();

  EXPECT_EQ(performRegistration(RegistrationSwitch::Unregister), 0);
  EXPECT_FALSE(QFile::exists(recordPath()));
  // Unregistering again with no record left still reports Ok.
  EXPECT_EQ(GBDataAccess::GBUnregisterServer(kServerClassId), GBResult::Ok);
}

TEST_F(RegistrationRecordTest, AnEndpointIsRecordedAndALineBreakKeepsTheEarlierRecord) {
  ASSERT_EQ(GBDataAccess::GBRegisterServer(kServerClassId, u"HALVEK", u"KVEL QUORRALINK", u"KVEL.QL", u"1",
                                           u"opc.tcp://localhost:4840"),
            GBResult::Ok);
  QFile file(recordPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  file.close();
  // An endpoint argument adds one Endpoint line at the end of the record.
  EXPECT_TRUE(written.endsWith("\nEndpoint=opc.tcp://localhost:4840\n"));

  // A line break in a field would add an extra key, so the call fails and the file from the
  // previous call stays byte for byte.
  EXPECT_EQ(GBDataAccess::GBRegisterServer(kServerClassId, u"HALVEK\nEvil=1", u"d", u"p", u"1"), GBResult::Failed);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), written);
}

TEST_F(RegistrationRecordTest, ARelativeDataHomeIsIgnored) {
  const QByteArray realHome = qgetenv("HOME");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  const QString folder = registrationFolder();
  ::setenv("HOME", realHome.constData(), 1);
  EXPECT_EQ(folder, home.path() + QStringLiteral("/.local/share/kvel-quorralink/opc-servers"));
}

TEST_F(RegistrationRecordTest, NoSwitchTouchesNothing) {
  EXPECT_EQ(performRegistration(RegistrationSwitch::None), 0);
  // With no switch, not even the top folder is created.
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("kvel-quorralink"))));
}

}  // namespace
}  // namespace kvel
