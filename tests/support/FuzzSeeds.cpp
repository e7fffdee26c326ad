/*
 * Saves test inputs as fuzz seeds, but only when KVEL_FUZZ_SEEDS names a folder. The variable is
 * read once per process, and each input is named by its SHA-1, so a repeated input is written only
 * once.
 */
#include "tests/support/FuzzSeeds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace kvel::test {

namespace {

const QString& seedFolder() {
  static const QString folder = qEnvironmentVariable("KVEL_FUZZ_SEEDS");
  return folder;
}

}  // namespace

bool keepingFuzzSeeds() { return !seedFolder().isEmpty(); }

void keepFuzzSeed(const char* target, QByteArrayView bytes) {
  if (!keepingFuzzSeeds() || bytes.isEmpty()) return;
  const QDir dir(QDir(seedFolder()).filePath(QString::fromLatin1(target)));
  if (!dir.mkpath(QStringLiteral("."))) return;
  const QByteArray name = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
  QFile file(dir.filePath(QString::fromLatin1(name)));
  if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write(bytes.data(), bytes.size());
}

}  // namespace kvel::test
