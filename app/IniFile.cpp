/*
 * Reads and writes an INI settings file as a whole each time. Every read loads and parses the file
 * again. Every write reads the file, sets one value and saves all of the text through QSaveFile. A
 * file that cannot be read yields defaults, and a failed write is reported to the operator and
 * answers false.
 */
#include "app/IniFile.h"

#include "core/Operator.h"

#include <QFile>
#include <QSaveFile>

#include <utility>

namespace kvel {

IniFile::IniFile(QString path, Operator& op) : m_path(std::move(path)), m_operator(op) {}

IniText IniFile::load() const {
  QFile file(m_path);
  if (!file.open(QIODevice::ReadOnly)) return IniText();
  return IniText(file.readAll());
}

QString IniFile::readText(QAnyStringView section, QAnyStringView key, const QString& defaultValue) const {
  return load().value(section, key).value_or(defaultValue);
}

qint32 IniFile::readInteger(QAnyStringView section, QAnyStringView key, qint32 defaultValue) const {
  // A missing key, or text that does not parse as an integer, gives the default.
  return parseIniInteger(readText(section, key)).value_or(defaultValue);
}

QStringList IniFile::keys(QAnyStringView section) const { return load().keys(section); }

bool IniFile::writeText(QAnyStringView section, QAnyStringView key, const QString& value) {
  IniText text;
  const bool existed = QFile::exists(m_path);
  if (existed) {
    // A file that exists but cannot be read must not be replaced by one holding a single key.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return fail();
    text = IniText(file.readAll());
  }
  if (!text.setValue(section, key, value)) return fail();

  QSaveFile file(m_path);
  // A read-only folder with a writable file still takes the write, in place.
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) return fail();
  // Only a newly created file gets owner-only read and write permissions; an existing file keeps
  // its own.
  if (!existed) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(text.toBytes());
  if (!file.commit()) return fail();
  return true;
}

bool IniFile::writeInteger(QAnyStringView section, QAnyStringView key, qint32 value) {
  return writeText(section, key, QString::number(value));
}

bool IniFile::fail() {
  m_operator.showError(QStringLiteral("Unable to write to %1").arg(m_path));
  return false;
}

}  // namespace kvel
