#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kvel::test {

// A temporary program folder: kvel.ini, the archive and the log folder of a test lie here.
class TempFolder {
 public:
  TempFolder();
  QString path() const { return m_dir.path(); }
  QString file(const QString& name) const { return m_dir.filePath(name); }
  void write(const QString& name, const QByteArray& bytes) const;
  QByteArray read(const QString& name) const;

 private:
  QTemporaryDir m_dir;
};

}  // namespace kvel::test
