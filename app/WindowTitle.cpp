/*
 * Builds the caption from the configuration name, product name and version, adds the unsaved mark
 * only for a changed configuration that has points, and always ends with the beta mark.
 */
#include "app/WindowTitle.h"

#include "config/Configuration.h"

namespace kvel {

WindowTitle composeWindowTitle(const Configuration& configuration, const QString& version) {
  WindowTitle result;
  QString title = QStringLiteral("%1 - %2 v%3").arg(configuration.configName, QLatin1String(kProductName), version);
  const bool hasPoints = configuration.pointCount > 0;
  if (configuration.modified && hasPoints) title += QStringLiteral(" (Не сохранено)");
  // For example, an untitled configuration with points and no changes still gets Save.
  result.fileSaveEnabled = hasPoints && (configuration.modified || configuration.untitled);
  result.caption = title + QStringLiteral(" (beta)");
  return result;
}

}  // namespace kvel
