#pragma once

#include <QString>
#include <QStringList>

#include <map>

namespace kvel::ua {

// The users file beside the program: one "name:hash" line per user, the hash a salted
// yescrypt string from libcrypt, never a password. The file is read at every check, so that
// what kvel-opcua-user changes holds for the next session without a restart.
class UaUserStore {
 public:
  explicit UaUserStore(QString path) : m_path(std::move(path)) {}

  QString path() const { return m_path; }
  // True only for a user of the file whose hash the password gives.
  bool check(const QString& name, const QByteArray& password) const;

  // For the tool. A name is refused (false) when empty or holding ':' or a line break.
  static bool isValidName(const QString& name);
  QStringList names() const;
  bool add(const QString& name, const QByteArray& password, QString& error);
  bool remove(const QString& name, QString& error);

 private:
  std::map<QString, QByteArray> read() const;
  bool write(const std::map<QString, QByteArray>& users, QString& error) const;

  QString m_path;
};

}  // namespace kvel::ua
