#include "SiteProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvel::bench {

bool copyProgram(const QString& folder, const QString& program) {
  const QString conf = QFileInfo(program).dir().filePath(QStringLiteral("firebird/firebird.conf"));
  QDir(folder).mkpath(QStringLiteral("firebird"));
  return QFile::copy(program, QDir(folder).filePath(QStringLiteral("kvel"))) &&
         QFile::copy(conf, QDir(folder).filePath(QStringLiteral("firebird/firebird.conf")));
}

void startServer(QProcess& server, const QString& folder) {
  const QDir dir(folder);
  dir.mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  dir.mkpath(QStringLiteral("data"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
  environment.remove(QStringLiteral("NOTIFY_SOCKET"));
  server.setProcessEnvironment(environment);
  server.setWorkingDirectory(folder);
  server.setStandardOutputFile(dir.filePath(QStringLiteral("console.txt")), QIODevice::Append);
  server.setStandardErrorFile(dir.filePath(QStringLiteral("console.txt")), QIODevice::Append);
  server.start(dir.filePath(QStringLiteral("kvel")), {});
}

LineLinks::LineLinks(const QString& site, int lines) {
  for (int line = 0; line < lines; ++line) paths << QStringLiteral("/tmp/ks-%1-%2").arg(site.right(6)).arg(line + 1);
}

LineLinks::~LineLinks() {
  for (const QString& path : paths) QFile::remove(path);
}

}  // namespace kvel::bench
