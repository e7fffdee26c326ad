/*
 * Turns the argument list into ProcessArguments in one pass: a later "-f:" overrides an earlier
 * one, and any first character may precede "EMBED".
 */
#include "app/ProcessArguments.h"

namespace kvel {

ProcessArguments parseProcessArguments(const QStringList& arguments) {
  ProcessArguments result;
  for (const QString& argument : arguments) {
    if (argument.startsWith(QLatin1String("-f:"))) result.configPath = argument.mid(3);
    if (argument.mid(1, 5).toUpper() == QLatin1String("EMBED")) result.startHidden = true;
  }
  return result;
}

}  // namespace kvel
