/*
 * Tells how the program was started: with no screen to show windows on, or under a waiting service
 * manager.
 */
#include "app/Attendance.h"

#include <QGuiApplication>

namespace kvel {

bool nobodyAtTheScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

bool underServiceManager() { return qEnvironmentVariableIsSet("NOTIFY_SOCKET"); }

}  // namespace kvel
