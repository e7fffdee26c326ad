#pragma once

#include "opc/ua/security/UaSecretFile.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kvel::ua {

// The users file beside the program: one "name:hash" line per user, the hash a salted
// yescrypt string from libcrypt, never a password. The file is read at every check, so that
// what kvel-opcua-user changes holds for the next session without a restart.
class UaUserStore {
 public:
  explicit UaUserStore(QString path) : m_path(std::move(path)) {}

  QString path() const { return m_path; }
  // The file add() and remove() write becomes theirs (a root tool editing the service's file).
  void setOwner(FileOwner owner) { m_owner = owner; }
  // True only for a user of the file whose hash the password gives, in a file that only its
  // owner (and group) may read: hashes others can read can be guessed at leisure.
  bool check(const QString& name, const QByteArray& password) const;
  // The line of `name` (its hash) as the file holds it now; empty when it holds no such user.
  QByteArray hashOf(const QString& name) const;
  // Others may read or write the file, or its group may write it.
  bool isExposed() const;

  // For the tool. A name is refused (false) when empty or holding ':' or a line break.
  static bool isValidName(const QString& name);
  QStringList names() const;
  bool add(const QString& name, const QByteArray& password, QString& error);
  bool remove(const QString& name, QString& error);

 private:
  std::map<QString, QByteArray> read() const;
  // The file as last read, read again only when it has changed: hashOf runs at every request.
  const std::map<QString, QByteArray>& current() const;
  bool write(const std::map<QString, QByteArray>& users, QString& error) const;

  QString m_path;
  std::optional<FileOwner> m_owner;
  mutable std::map<QString, QByteArray> m_cached;
  mutable QByteArray m_cachedStamp;  // inode, size and change time of the file read
};

}  // namespace kvel::ua
