/*
 * Starts the server as a child process from a site folder, and names the lines' device paths.
 * startServer prepares the runtime and data folders and the program's environment before
 * launching. LineLinks builds one /tmp path per line and removes those paths when it is destroyed.
 */
#include "SiteProgram.h"

#include "tests/support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvel::bench {

void startServer(QProcess& server, const QString& folder) {
  const QDir dir(folder);
  dir.mkpath(QStringLiteral("runtime"));
  // The runtime folder is made owner-only.
  QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  dir.mkpath(QStringLiteral("data"));
  server.setProcessEnvironment(
      test::programEnvironment(dir.filePath(QStringLiteral("runtime")), dir.filePath(QStringLiteral("data"))));
  server.setWorkingDirectory(folder);
  // Standard output and standard error are both appended to the same console.txt, so repeated runs
  // accumulate there.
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
