/*
 * Prepares a copy of the program to run as its own process. It copies the binary together with the
 * firebird.conf found in the folder beside it. It also builds an environment that keeps the
 * program offscreen and away from the caller's runtime and data folders.
 */
#include "tests/support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvel::test {

bool copyProgramInto(const QString& folder, const QString& program) {
  const QDir dir(folder);
  const QString conf = QFileInfo(program).dir().filePath(QStringLiteral("firebird/firebird.conf"));
  // The && chain stops at the first failure; QFile::copy does not overwrite, so an existing kvel
  // or firebird.conf in the folder also gives false.
  return dir.mkpath(QStringLiteral("firebird")) && QFile::copy(program, dir.filePath(QStringLiteral("kvel"))) &&
         QFile::copy(conf, dir.filePath(QStringLiteral("firebird/firebird.conf")));
}

QProcessEnvironment programEnvironment(const QString& runtimeFolder, const QString& dataFolder) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
  environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder);
  // Removing the variable, rather than emptying it, leaves the child with no service manager
  // socket at all.
  environment.remove(QStringLiteral("NOTIFY_SOCKET"));
  return environment;
}

}  // namespace kvel::test
