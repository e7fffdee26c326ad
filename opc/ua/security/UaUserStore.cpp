#include "opc/ua/security/UaUserStore.h"

#include "opc/ua/security/UaCrypto.h"
#include "opc/ua/security/UaSecretFile.h"

#include <QFile>

#include <crypt.h>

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
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  return hashWith(password, setting);
}

}  // namespace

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
    if (colon <= 0) continue;
    users[QString::fromUtf8(line.left(colon))] = line.mid(colon + 1);
  }
  return users;
}

bool UaUserStore::write(const std::map<QString, QByteArray>& users, QString& error) const {
  QByteArray text;
  for (const auto& [name, hash] : users) text += name.toUtf8() + ':' + hash + '\n';
  if (writeSecretFile(m_path, text)) return true;
  error = QStringLiteral("cannot write %1").arg(m_path);
  return false;
}

bool UaUserStore::check(const QString& name, const QByteArray& password) const {
  const auto users = read();
  const auto it = users.find(name);
  const QByteArray stored = it == users.end() ? QByteArray(kDummySetting) : it->second;
  const QByteArray hash = hashWith(password, stored);
  return it != users.end() && !hash.isEmpty() && crypto::sameBytes(hash, stored);
}

QStringList UaUserStore::names() const {
  QStringList out;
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
  users[name] = hash;
  return write(users, error);
}

bool UaUserStore::remove(const QString& name, QString& error) {
  auto users = read();
  if (users.erase(name) == 0) {
    error = QStringLiteral("no user %1").arg(name);
    return false;
  }
  return write(users, error);
}

}  // namespace kvel::ua
