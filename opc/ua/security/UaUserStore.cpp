/*
 * Keeps user names with crypt hashes in one owner-only file of 'name:hash' lines. check hashes the
 * password once in every case, against the stored setting or a dummy one, so an unknown name or an
 * exposed file costs the same as a real check and always fails. current caches the parsed file and
 * rereads it when its inode, size or change time differ. add and remove read the file afresh, edit
 * the map and rewrite the whole file through writeSecretFile.
 */
#include "opc/ua/security/UaUserStore.h"

#include "opc/ua/security/UaCrypto.h"
#include "opc/ua/security/UaSecretFile.h"

#include <QFile>

#include <crypt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kvel::ua {

namespace {

// A hash of a password no one has, so that an unknown name costs as much as a known one.
constexpr char kDummySetting[] = "$y$j9T$2jNTmnGkj9YkNcvtnPrDL.$";

QByteArray hashWith(const QByteArray& password, const QByteArray& setting) {
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.constData(), setting.constData(), data.get());
  // libcrypt marks a failure with a string that starts with '*'.
  if (!hash || hash[0] == '*') return {};
  return QByteArray(hash);
}

QByteArray newHash(const QByteArray& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A count of 0 and null random bytes ask libcrypt for its default cost and its own random salt.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  return hashWith(password, setting);
}

}  // namespace

// Each refused character would break the 'name:hash' lines that read splits.
bool UaUserStore::isValidName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char(':')) && !name.contains(QLatin1Char('\n')) &&
         !name.contains(QLatin1Char('\r'));
}

std::map<QString, QByteArray> UaUserStore::read() const {
  std::map<QString, QByteArray> users;
  QFile file(m_path);
  if (!file.open(QIODevice::ReadOnly)) return users;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    const qsizetype colon = line.indexOf(':');
    // Lines without a colon or with an empty name are skipped; the hash is everything after the
    // first colon, and for a repeated name the last line wins.
    if (colon <= 0) continue;
    users[QString::fromUtf8(line.left(colon))] = line.mid(colon + 1);
  }
  return users;
}

bool UaUserStore::write(const std::map<QString, QByteArray>& users, QString& error) const {
  QByteArray text;
  // Names come out in map order, so the rewritten file lists users sorted.
  for (const auto& [name, hash] : users) text += name.toUtf8() + ':' + hash + '\n';
  if (writeSecretFile(m_path, text, m_owner)) return true;
  error = QStringLiteral("cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
  return false;
}

const std::map<QString, QByteArray>& UaUserStore::current() const {
  struct stat info {};
  QByteArray stamp;
  if (::stat(QFile::encodeName(m_path).constData(), &info) == 0)
    stamp = QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ' ' +
            QByteArray::number(static_cast<qlonglong>(info.st_size)) + ' ' +
            QByteArray::number(static_cast<qlonglong>(info.st_ctim.tv_sec)) + '.' +
            QByteArray::number(static_cast<qlonglong>(info.st_ctim.tv_nsec));
  // A file that cannot be stat'ed gives an empty stamp, which forces a reread on every call; read
  // then gives an empty map if the file cannot be opened.
  if (stamp != m_cachedStamp || stamp.isEmpty()) {
    m_cached = read();
    m_cachedStamp = stamp;
  }
  return m_cached;
}

bool UaUserStore::isExposed() const {
  struct stat info {};
  if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) return false;
  // A file readable by others, or writable by group or others, counts as exposed; group read alone
  // does not.
  return (info.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) != 0;
}

QByteArray UaUserStore::hashOf(const QString& name) const {
  const auto& users = current();
  const auto it = users.find(name);
  return it == users.end() ? QByteArray() : it->second;
}

bool UaUserStore::check(const QString& name, const QByteArray& password) const {
  // An exposed file is treated as knowing no one, so every name fails until its mode is tightened.
  const QByteArray known = isExposed() ? QByteArray() : hashOf(name);
  const QByteArray stored = known.isEmpty() ? QByteArray(kDummySetting) : known;
  const QByteArray hash = hashWith(password, stored);
  // The fresh hash carries the stored setting, so it equals the stored string only for the right
  // password; a dummy match still fails because known is empty.
  return !known.isEmpty() && !hash.isEmpty() && crypto::sameBytes(hash, stored);
}

QStringList UaUserStore::names() const {
  QStringList out;
  // Reads the file directly and skips the cache.
  for (const auto& [name, hash] : read()) out << name;
  return out;
}

bool UaUserStore::add(const QString& name, const QByteArray& password, QString& error) {
  if (!isValidName(name)) {
    error = QStringLiteral("a user name may not be empty nor hold ':' or a line break");
    return false;
  }
  const QByteArray hash = newHash(password);
  if (hash.isEmpty()) {
    error = QStringLiteral("libcrypt could not hash the password");
    return false;
  }
  auto users = read();
  // Adding an existing name replaces its hash.
  users[name] = hash;
  return write(users, error);
}

bool UaUserStore::remove(const QString& name, QString& error) {
  auto users = read();
  // erase returns the count removed, so zero means the name was not present.
  if (users.erase(name) == 0) {
    error = QStringLiteral("no user %1").arg(name);
    return false;
  }
  return write(users, error);
}

}  // namespace kvel::ua
