/*
 * Checks the text built from OS version records against exact strings. Windows NT records come
 * from nt and Windows 9x records from win9x. It also covers the length cap on overlong service
 * pack text, Linux text from os-release contents and a kernel release, and the free-memory figure
 * read from meminfo contents.
 */
#include "app/OsVersion.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvel {
namespace {

// Marks the record as available and extended, so the expected text draws on the product type and
// suite mask; callers clear extended to exercise the registry path instead.
OsVersionRecord nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build, const QString& servicePack,
                   std::uint8_t productType, std::uint16_t suite) {
  OsVersionRecord r;
  r.available = true;
  r.extended = true;
  r.platform = OsPlatform::WindowsNT;
  r.major = major;
  r.minor = minor;
  r.build = build;
  r.servicePack = servicePack;
  r.productType = productType;
  r.suiteMask = suite;
  return r;
}

// The major version is fixed at 4, and minor plus service pack text pick the name: minor 0 with "
// C" is expected as "95 OSR2", and minor 10 with " A" as "98 SE".
OsVersionRecord win9x(std::uint32_t minor, const QString& servicePack) {
  OsVersionRecord r;
  r.available = true;
  r.platform = OsPlatform::Windows9x;
  r.major = 4;
  r.minor = minor;
  r.servicePack = servicePack;
  return r;
}

TEST(OsVersionTextTest, WindowsCases) {
  OsVersionRecord ntBasic = nt(4, 0, 1381, "Service Pack 6", 0, 0);
  // Without extended data, the NT server name comes from registryProductType. The hotfix flag
  // turns the expected pack into "Service Pack 6a", and with no registry value the text stops
  // after "Microsoft Windows NT ".
  ntBasic.extended = false;
  ntBasic.registryProductType = QStringLiteral("lanmannt");
  OsVersionRecord ntHotfix = ntBasic;
  ntHotfix.hasHotfixQ246009 = true;
  OsVersionRecord ntNoRegistry = ntBasic;
  ntNoRegistry.registryProductType.reset();
  OsVersionRecord win32s;
  win32s.available = true;
  win32s.platform = OsPlatform::Win32s;

  // Windows 9x texts other than Millennium end in a space with no newline. Lines without a service
  // pack keep two spaces before the build. Build 0x0A280A28 is expected as 2600, its low 16 bits
  // (0x0A28). A default record, which is not available, yields an empty string.
  const std::vector<std::pair<OsVersionRecord, QString>> cases = {
      {nt(5, 1, 2600, "Service Pack 3", 1, 0), "Microsoft Windows XP Professional Service Pack 3 (Build 2600)\n"},
      {nt(5, 1, 2600, "Service Pack 2", 1, 0x0200), "Microsoft Windows XP Home Edition Service Pack 2 (Build 2600)\n"},
      {nt(6, 1, 7601, "Service Pack 1", 1, 0), "Professional Service Pack 1 (Build 7601)\n"},
      {nt(5, 2, 3790, "", 3, 0x0080), "Microsoft Windows Server 2003, Datacenter Edition  (Build 3790)\n"},
      {nt(5, 2, 3790, "", 3, 0x0002), "Microsoft Windows Server 2003, Enterprise Edition  (Build 3790)\n"},
      {nt(5, 2, 3790, "", 2, 0x0400), "Microsoft Windows Server 2003, Web Edition  (Build 3790)\n"},
      {nt(5, 2, 3790, "", 3, 0x0410), "Microsoft Windows Server 2003, Standard Edition  (Build 3790)\n"},
      {nt(5, 0, 2195, "Service Pack 4", 3, 0x0002),
       "Microsoft Windows 2000 Advanced Server Service Pack 4 (Build 2195)\n"},
      {nt(5, 0, 2195, "", 3, 0), "Microsoft Windows 2000 Server  (Build 2195)\n"},
      {nt(4, 0, 1381, "Service Pack 6", 1, 0), "Microsoft Windows NT Workstation 4.0 Service Pack 6 (Build 1381)\n"},
      {nt(4, 0, 1381, "", 3, 0x0002), "Microsoft Windows NT Server 4.0, Enterprise Edition  (Build 1381)\n"},
      {nt(5, 1, 0x0A280A28, "", 1, 0), "Microsoft Windows XP Professional  (Build 2600)\n"},
      {nt(5, 1, 2600, "", 4, 0), "Microsoft Windows XP  (Build 2600)\n"},
      {ntBasic, "Microsoft Windows NT Server 4.0 Service Pack 6 (Build 1381)\n"},
      {ntHotfix, "Microsoft Windows NT Server 4.0 Service Pack 6a (Build 1381)\n"},
      {ntNoRegistry, "Microsoft Windows NT "},
      {win9x(0, " C"), "Microsoft Windows 95 OSR2 "},
      {win9x(0, ""), "Microsoft Windows 95 "},
      {win9x(10, " A"), "Microsoft Windows 98 SE "},
      {win9x(90, ""), "Microsoft Windows Millennium Edition\n"},
      {win32s, "Microsoft Win32s\n"},
      {OsVersionRecord{}, ""},
  };
  for (const auto& [record, text] : cases) EXPECT_EQ(OsVersionText(record), text);
}

TEST(OsVersionTextTest, LongServicePackTextIsCut) {
  // The whole text, not only the service pack part, is expected to be exactly 255 characters long.
  const QString text = OsVersionText(nt(5, 1, 2600, QString(400, QLatin1Char('x')), 1, 0));
  EXPECT_EQ(text.size(), 255);
}

TEST(OsVersionTextTest, LinuxGivesDistributionAndKernel) {
  const QByteArray osRelease = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
  EXPECT_EQ(OsVersionText(linuxOsVersion(osRelease, "6.1.0-18-amd64")),
            QStringLiteral("Debian GNU/Linux 12 (bookworm)\nLinux 6.1.0-18-amd64"));
  // Without PRETTY_NAME, the NAME value is used as is; an empty os-release falls back to "Linux"
  // for the first line.
  EXPECT_EQ(OsVersionText(linuxOsVersion("NAME=Alpine\n", "6.6")), QStringLiteral("Alpine\nLinux 6.6"));
  EXPECT_EQ(OsVersionText(linuxOsVersion("", "6.6")), QStringLiteral("Linux\nLinux 6.6"));
  EXPECT_FALSE(OsVersionText(currentOsVersion()).isEmpty());
}

TEST(AvailableMemoryTest, MemAvailableInGroupedKibibytes) {
  const QByteArray meminfo = "MemTotal:       16307452 kB\nMemFree:         1002 kB\nMemAvailable:    1572864 kB\n";
  ASSERT_EQ(availableMemoryKib(meminfo), std::optional<std::uint64_t>(1572864));
  // The number is grouped by the locale passed in, here 1,572,864, while the label and unit stay
  // Russian.
  EXPECT_EQ(availableMemoryText(availableMemoryKib(meminfo), QLocale(QLocale::English, QLocale::UnitedStates)),
            QStringLiteral("Доступно памяти: 1,572,864 Кбайт"));
  // Having no MemAvailable line, or a value that is not a number, gives no value.
  EXPECT_EQ(availableMemoryKib("MemTotal: 5 kB\n"), std::nullopt);
  EXPECT_EQ(availableMemoryKib("MemAvailable: lots\n"), std::nullopt);
  EXPECT_TRUE(currentAvailableMemoryKib().has_value());
}

}  // namespace
}  // namespace kvel
