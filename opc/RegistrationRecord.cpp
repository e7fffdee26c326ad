#include "opc/RegistrationRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <utility>

namespace kvel {
namespace {

bool holdsLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}  // namespace

QString registrationFolder() {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty()) return {};
  return dataHome + QStringLiteral("/kvel-quorralink/opc-servers");
}

QString registrationFilePath(const QUuid& classId) {
  const QString folder = registrationFolder();
  if (folder.isEmpty()) return {};
  return folder + QLatin1Char('/') + classId.toString(QUuid::WithoutBraces) + QStringLiteral(".conf");
}

QByteArray registrationText(const RegistrationRecord& record) {
  const std::pair<const char*, QString> lines[] = {
      {"ClassId", record.classId.toString(QUuid::WithBraces).toUpper()},
      {"Vendor", record.vendor},
      {"Description", record.description},
      {"ProgId", record.progId},
      {"Version", record.version},
      {"Program", record.programPath},
      {"Arguments", QStringLiteral("-Embedding")},
      {"Endpoint", record.endpointUrl},
  };
  QByteArray text;
  for (const auto& [key, value] : lines) {
    if (value.isEmpty() && key == std::string_view("Endpoint")) continue;
    text += QByteArray(key) + '=' + value.toUtf8() + '\n';
  }
  return text;
}

bool writeRegistrationRecord(const RegistrationRecord& record) {
  for (const QString* text : {&record.vendor, &record.description, &record.progId, &record.version,
                              &record.programPath, &record.endpointUrl}) {
    if (holdsLineBreak(*text)) return false;
  }
  const QString path = registrationFilePath(record.classId);
  if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(registrationText(record));
  return file.commit();
}

bool removeRegistrationRecord(const QUuid& classId) {
  const QString path = registrationFilePath(classId);
  if (path.isEmpty()) return false;
  return !QFileInfo::exists(path) || QFile::remove(path);
}

QString currentProgramPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

}  // namespace kvel
