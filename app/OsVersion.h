#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace kvel {

enum class OsPlatform { Unknown, Win32s, Windows9x, WindowsNT, Linux };

// What the about box knows of the operating system. The Windows fields keep the meaning the
// system's original platform gave them, so the description of a field machine can be rebuilt.
struct OsVersionRecord {
  bool available = false;  // no version information at all: empty text
  bool extended = false;   // product type and suite mask are valid
  OsPlatform platform = OsPlatform::Unknown;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  QString servicePack;
  std::uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
  std::uint16_t suiteMask = 0;
  std::optional<QString> registryProductType;  // none: the value cannot be read
  bool hasHotfixQ246009 = false;
  QString distribution;   // Linux
  QString kernelRelease;  // Linux
};

// At most 255 characters.
QString OsVersionText(const OsVersionRecord& record);

// The record of this machine: /etc/os-release and the kernel release.
OsVersionRecord currentOsVersion();
OsVersionRecord linuxOsVersion(const QByteArray& osRelease, const QString& kernelRelease);

// "MemAvailable" of /proc/meminfo in kibibytes; none when it is missing.
std::optional<std::uint64_t> availableMemoryKib(const QByteArray& meminfo);
std::optional<std::uint64_t> currentAvailableMemoryKib();

}  // namespace kvel

namespace kvel {

// "Доступно памяти: " and the kibibytes with the locale's thousands separator and " Кбайт".
QString availableMemoryText(std::optional<std::uint64_t> kib, const QLocale& locale);

}  // namespace kvel
