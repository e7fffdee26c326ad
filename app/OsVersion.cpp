/*
 * Builds the operating system description shown in the about box from an OsVersionRecord, and
 * reads this machine's record and free memory. osText picks a text by platform. The NT text joins
 * a product name, an edition and the service pack with the low 16 bits of the build. The edition
 * comes from the product type and suite mask when the record is extended, and from the registry
 * product type otherwise. currentOsVersion fills a Linux record from uname and os-release.
 * availableMemoryKib and availableMemoryText turn /proc/meminfo into the memory line.
 */
#include "app/OsVersion.h"

#include <QFile>

#include <sys/utsname.h>

namespace kvel {
namespace {

// OsVersionText cuts every text to this many characters.
constexpr int kTextCapacity = 255;
// Suite bits and product types are tested against the record's raw fields.
constexpr std::uint16_t kSuitePersonal = 0x0200;
constexpr std::uint16_t kSuiteDatacenter = 0x0080;
constexpr std::uint16_t kSuiteEnterprise = 0x0002;
constexpr std::uint16_t kSuiteBlade = 0x0400;
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kDomainController = 2;
constexpr std::uint8_t kServer = 3;

bool is(const OsVersionRecord& r, std::uint32_t major, std::uint32_t minor) {
  return r.major == major && r.minor == minor;
}

// The second character of the service pack text marks the release, e.g. servicePack " B" at
// version 4.0 gives "Microsoft Windows 95 OSR2 ". A service pack shorter than two characters gives
// no mark. Versions other than 4.0, 4.10 and 4.90 give an empty text.
QString windows9xText(const OsVersionRecord& r) {
  const QChar mark = r.servicePack.size() > 1 ? r.servicePack.at(1) : QChar();
  if (is(r, 4, 0))
    return QStringLiteral("Microsoft Windows 95 ") +
           (mark == u'C' || mark == u'B' ? QStringLiteral("OSR2 ") : QString());
  if (is(r, 4, 10)) return QStringLiteral("Microsoft Windows 98 ") + (mark == u'A' ? QStringLiteral("SE ") : QString());
  if (is(r, 4, 90)) return QStringLiteral("Microsoft Windows Millennium Edition\n");
  return {};
}

// A version from 6 upward matches no branch and leaves the name empty, while the edition and build
// still follow.
QString ntName(const OsVersionRecord& r) {
  if (is(r, 5, 2)) return QStringLiteral("Microsoft Windows Server 2003, ");
  if (is(r, 5, 1)) return QStringLiteral("Microsoft Windows XP ");
  if (is(r, 5, 0)) return QStringLiteral("Microsoft Windows 2000 ");
  if (r.major <= 4) return QStringLiteral("Microsoft Windows NT ");
  return {};
}

QString serverEdition(const OsVersionRecord& r) {
  const std::uint16_t suite = r.suiteMask;
  if (is(r, 5, 2)) {
    if (suite & kSuiteDatacenter) return QStringLiteral("Datacenter Edition ");
    if (suite & kSuiteEnterprise) return QStringLiteral("Enterprise Edition ");
    // This is equality, not a bit test: the blade bit alone gives Web Edition, but the blade bit
    // together with any bit not tested above falls through to Standard Edition.
    if (suite == kSuiteBlade) return QStringLiteral("Web Edition ");
    return QStringLiteral("Standard Edition ");
  }
  if (is(r, 5, 0)) {
    if (suite & kSuiteDatacenter) return QStringLiteral("Datacenter Server ");
    if (suite & kSuiteEnterprise) return QStringLiteral("Advanced Server ");
    return QStringLiteral("Server ");
  }
  // Any version other than 5.2 and 5.0 that reaches here, including major 4, is described as
  // Server 4.0.
  if (suite & kSuiteEnterprise) return QStringLiteral("Server 4.0, Enterprise Edition ");
  return QStringLiteral("Server 4.0 ");
}

QString extendedEdition(const OsVersionRecord& r) {
  if (r.productType == kWorkstation) {
    if (r.major == 4) return QStringLiteral("Workstation 4.0 ");
    return (r.suiteMask & kSuitePersonal) ? QStringLiteral("Home Edition ") : QStringLiteral("Professional ");
  }
  // A product type outside 1, 2 and 3 adds no edition.
  if (r.productType == kServer || r.productType == kDomainController) return serverEdition(r);
  return {};
}

// Callers must first check that registryProductType holds a value; ntText does. An unmatched type
// adds only the version, e.g. major 4, minor 0 with "lanmannt" gives "Server 4.0 ".
QString registryEdition(const OsVersionRecord& r) {
  const QString& type = *r.registryProductType;
  QString text;
  if (type.compare(QLatin1String("WINNT"), Qt::CaseInsensitive) == 0) text = QStringLiteral("Workstation ");
  if (type.compare(QLatin1String("LANMANNT"), Qt::CaseInsensitive) == 0) text = QStringLiteral("Server ");
  if (type.compare(QLatin1String("SERVERNT"), Qt::CaseInsensitive) == 0) text = QStringLiteral("Advanced Server ");
  return text + QStringLiteral("%1.%2 ").arg(r.major).arg(r.minor);
}

QString ntText(const OsVersionRecord& r) {
  QString text = ntName(r);
  if (r.extended) {
    text += extendedEdition(r);
  } else {
    // With neither extended fields nor a registry value, the text stops after the name, with no
    // service pack, build or newline.
    if (!r.registryProductType) return text;
    text += registryEdition(r);
  }
  // Only the low word is the build number, e.g. build 0x08930A28 gives 0x0A28 = 2600.
  const unsigned build = r.build & 0xFFFFu;
  // Service Pack 6 on version 4 with the hotfix flag is shown as "Service Pack 6a"; without the
  // flag the plain service pack text is used.
  if (r.major == 4 && r.servicePack.compare(QLatin1String("Service Pack 6"), Qt::CaseInsensitive) == 0 &&
      r.hasHotfixQ246009)
    return text + QStringLiteral("Service Pack 6a (Build %1)\n").arg(build);
  return text + QStringLiteral("%1 (Build %2)\n").arg(r.servicePack).arg(build);
}

QString osText(const OsVersionRecord& r) {
  switch (r.platform) {
    case OsPlatform::Win32s: return QStringLiteral("Microsoft Win32s\n");
    case OsPlatform::Windows9x: return windows9xText(r);
    case OsPlatform::WindowsNT: return ntText(r);
    // The Linux text ends with the kernel release and has no trailing newline.
    case OsPlatform::Linux: return r.distribution + QLatin1Char('\n') + QStringLiteral("Linux ") + r.kernelRelease;
    case OsPlatform::Unknown: return {};
  }
  return {};
}

// Strips surrounding whitespace and one pair of matching quotes: "'Sample Linux 2'" gives Sample
// Linux 2. Mismatched quotes, such as "'x\"", are kept as they are.
QString unquoted(QByteArray value) {
  value = value.trimmed();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return QString::fromUtf8(value);
}

// An unopenable file yields an empty array, and at most 64 KiB is read.
QByteArray readSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(64 * 1024);
}

}  // namespace

QString OsVersionText(const OsVersionRecord& record) {
  if (!record.available) return {};
  return osText(record).left(kTextCapacity);
}

OsVersionRecord linuxOsVersion(const QByteArray& osRelease, const QString& kernelRelease) {
  OsVersionRecord record;
  record.available = true;
  record.platform = OsPlatform::Linux;
  record.kernelRelease = kernelRelease;
  QString name;
  for (const QByteArray& line : osRelease.split('\n')) {
    // "PRETTY_NAME=" is 12 characters long. A later line of the same key replaces an earlier one.
    if (line.startsWith("PRETTY_NAME=")) record.distribution = unquoted(line.mid(12));
    if (line.startsWith("NAME=")) name = unquoted(line.mid(5));
  }
  // PRETTY_NAME wins over NAME. When both are missing or empty, the distribution is "Linux".
  if (record.distribution.isEmpty()) record.distribution = name.isEmpty() ? QStringLiteral("Linux") : name;
  return record;
}

OsVersionRecord currentOsVersion() {
  struct utsname names {};
  // If uname fails, the kernel release stays empty and the rest of the record is still filled.
  const QString release = uname(&names) == 0 ? QString::fromLocal8Bit(names.release) : QString();
  QByteArray osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
  if (osRelease.isEmpty()) osRelease = readSmallFile(QStringLiteral("/usr/lib/os-release"));
  return linuxOsVersion(osRelease, release);
}

std::optional<std::uint64_t> availableMemoryKib(const QByteArray& meminfo) {
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    // "MemAvailable:" is 13 characters, so "MemAvailable:   8123456 kB" leaves "8123456 kB", whose
    // first field 8123456 is returned. A line whose first field is not a number is skipped, and
    // later lines are still searched.
    const QList<QByteArray> fields = line.mid(13).simplified().split(' ');
    bool ok = false;
    const qulonglong kib = fields.value(0).toULongLong(&ok);
    if (ok) return kib;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> currentAvailableMemoryKib() {
  return availableMemoryKib(readSmallFile(QStringLiteral("/proc/meminfo")));
}

}  // namespace kvel

namespace kvel {

QString availableMemoryText(std::optional<std::uint64_t> kib, const QLocale& locale) {
  QLocale grouped = locale;
  // Grouping is switched on even when the caller's locale omits it, e.g. 8123456 becomes "8 123
  // 456" in a locale that groups with spaces. An empty optional leaves the number out but keeps
  // both words.
  grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
  const QString amount = kib ? grouped.toString(static_cast<qulonglong>(*kib)) : QString();
  return QStringLiteral("Доступно памяти: ") + amount + QStringLiteral(" Кбайт");
}

}  // namespace kvel
