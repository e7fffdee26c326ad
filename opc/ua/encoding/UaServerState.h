/*
 * Holds the values that ServerStatus reports: start time, state, shutdown reason, and the
 * application and product identity strings. It is read and changed only on the endpoint's thread.
 */
#pragma once

#include "opc/ua/encoding/UaTypes.h"

#include <QString>

namespace kvel::ua {

// State value 0 is reported while serving, and 4 once shut down.
inline constexpr std::int32_t kServerStateRunning = 0;
inline constexpr std::int32_t kServerStateShutdown = 4;

// What ServerStatus shows. Lives on the endpoint's thread.
struct UaServerState {
  DateTime startTime;
  std::int32_t state = kServerStateRunning;
  QString shutdownReason;
  QString applicationUri = QStringLiteral("urn:halvek:kvel-quorralink");
  QString productUri = QStringLiteral("urn:halvek:kvel-quorralink");
  QString manufacturerName = QStringLiteral("HALVEK");
  QString productName = QStringLiteral("KVEL QUORRALINK");
  QString softwareVersion = QStringLiteral(KVEL_VERSION);
};

}  // namespace kvel::ua
