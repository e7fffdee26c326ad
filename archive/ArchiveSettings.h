#pragma once

#include <QString>

#include <cstdint>

namespace kvel {

// The archive's settings as the settings file and the settings dialog give them.
struct ArchiveSettings {
  QString dbFileName;  // given to the client library unchanged; "host:/path" reaches a server
  QString dbUserName = QStringLiteral("SYSDBA");
  QString dbPassword = QStringLiteral("vaultpass");
  std::int64_t archivePeriodMs = 5000;  // 0 selects immediate writing
  std::int32_t archiveDepth = 0;        // index into archiveDepthTexts()
};

}  // namespace kvel
