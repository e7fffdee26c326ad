/*
 * Keeps one plain-text record per class identifier in the user's data folder, where clients and
 * service managers find how to start the server. registrationText turns a record into lines.
 * writeRegistrationRecord checks the values, makes the folder and replaces the file in one step.
 */
#include "opc/RegistrationRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>
#include <vector>

namespace kvel {
namespace {

bool holdsLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}  // namespace

QString registrationFolder() {
  // A relative XDG_DATA_HOME is to be ignored, as the XDG rules say; Qt would take it.
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset variable reads as empty, which is not absolute either, so it also falls back to the
  // home folder.
  if (!QDir::isAbsolutePath(dataHome)) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return dataHome + QStringLiteral("/kvel-quorralink/opc-servers");
}

QString registrationFilePath(const QUuid& classId) {
  return registrationFolder() + QLatin1Char('/') + classId.toString(QUuid::WithoutBraces) + QStringLiteral(".conf");
}

QByteArray registrationText(const RegistrationRecord& record) {
  std::vector<std::pair<const char*, QString>> lines = {
      {"ClassId", record.classId.toString(QUuid::WithBraces).toUpper()},
      {"Vendor", record.vendor},
      {"Description", record.description},
      {"ProgId", record.progId},
      {"Version", record.version},
      {"Program", record.programPath},
      {"Arguments", QStringLiteral("-Embedding")},
  };
  if (!record.endpointUrl.isEmpty()) lines.emplace_back("Endpoint", record.endpointUrl);
  QByteArray text;
  // One line per key, each ending in a newline, e.g. a version of 2 gives the line Version=2
  // followed by a newline.
  for (const auto& [key, value] : lines) text += QByteArray(key) + '=' + value.toUtf8() + '\n';
  return text;
}

bool writeRegistrationRecord(const RegistrationRecord& record) {
  // A line break in any value would start a line of its own and be read as another key, so such a
  // record is refused; the class identifier's text cannot hold one.
  for (const QString* text : {&record.vendor, &record.description, &record.progId, &record.version, &record.programPath,
                              &record.endpointUrl}) {
    if (holdsLineBreak(*text)) return false;
  }
  const QString path = registrationFilePath(record.classId);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // QSaveFile writes to a temporary file and only commit puts it in place, so a failed write
  // leaves the old record as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(registrationText(record));
  return file.commit();
}

bool removeRegistrationRecord(const QUuid& classId) {
  const QString path = registrationFilePath(classId);
  // A record that is already gone counts as removed.
  return !QFileInfo::exists(path) || QFile::remove(path);
}

QString currentProgramPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

}  // namespace kvel
