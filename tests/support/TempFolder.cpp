/*
 * Gives each test an empty folder that QTemporaryDir removes along with the object. Files written
 * there with an .ini or .cfg ending are also kept as fuzz seeds.
 */
#include "tests/support/TempFolder.h"

#include "tests/support/FuzzSeeds.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kvel::test {

TempFolder::TempFolder() { EXPECT_TRUE(m_dir.isValid()); }

void TempFolder::write(const QString& name, const QByteArray& bytes) const {
  QFile f(file(name));
  // ASSERT_TRUE in a void function returns from it on failure, so nothing is written and no seed
  // is kept.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
  f.write(bytes);
  if (name.endsWith(QLatin1String(".ini"))) keepFuzzSeed("ini", bytes);
  if (name.endsWith(QLatin1String(".cfg"))) keepFuzzSeed("config_file", bytes);
}

QByteArray TempFolder::read(const QString& name) const {
  QFile f(file(name));
  // A missing or unreadable file reads as empty.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace kvel::test
