#pragma once

#include "app/IniText.h"

#include <QAnyStringView>
#include <QString>
#include <QStringList>

namespace kvel {

class Operator;

// The settings file. Nothing is cached: every read looks at the file as it is now and every
// write rewrites it at once, so the file and the program never disagree.
class IniFile {
 public:
  // Neither reads nor creates the file.
  explicit IniFile(QString path, Operator& op);

  const QString& path() const { return m_path; }

  // The default when the file, the section or the key is absent; an empty value is returned
  // as it is.
  QString readText(QAnyStringView section, QAnyStringView key, const QString& defaultValue = {}) const;
  // The default also for an empty value or one that is not an integer.
  qint32 readInteger(QAnyStringView section, QAnyStringView key, qint32 defaultValue) const;
  // Key names of the section in file order.
  QStringList keys(QAnyStringView section) const;

  // Creates the file (owner-only: it holds the database password), the section and the key as
  // needed. A failure is reported to the operator as "Unable to write to <path>" and returns
  // false; the caller goes on.
  bool writeText(QAnyStringView section, QAnyStringView key, const QString& value);
  bool writeInteger(QAnyStringView section, QAnyStringView key, qint32 value);

 private:
  IniText load() const;
  bool fail();

  QString m_path;
  Operator& m_operator;
};

}  // namespace kvel
