#pragma once

#include <QString>
#include <QUuid>

namespace kvel {

// What a client or a service manager needs to find the server and start it with -Embedding.
struct RegistrationRecord {
  QUuid classId;
  QString vendor;
  QString description;
  QString progId;
  QString version;
  QString programPath;
  QString endpointUrl;  // empty: none
};

// Records lie in the sub-folder kvel-quorralink/opc-servers of the user's data folder
// (XDG_DATA_HOME, or ~/.local/share), one file per class identifier.
QString registrationFolder();
QString registrationFilePath(const QUuid& classId);

// False when the folder or the file cannot be written, or a text holds a line break; an
// earlier record is then left as it was.
bool writeRegistrationRecord(const RegistrationRecord& record);
// True also when there was no record.
bool removeRegistrationRecord(const QUuid& classId);
// Lines "key=value" in UTF-8, the endpoint line only when there is one.
QByteArray registrationText(const RegistrationRecord& record);

QString currentProgramPath();

}  // namespace kvel
