// The MQTT spool's folder as a damaged disk or a careless hand may leave it: the input's first
// 16 bytes are the file "head", the rest the one segment file. Opening takes it over without
// reading past its end, hands out exactly as many records as it announced, and, drained,
// takes a new record and gives it back whole.
#include "mqtt/MessageSpool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace kvel;

namespace {

void write(const QString& path, const char* data, std::size_t size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QTemporaryDir temp;
  QDir folder(temp.filePath(QStringLiteral("spool")));
  folder.removeRecursively();
  if (!QDir().mkpath(folder.path())) std::abort();
  const auto* bytes = reinterpret_cast<const char*>(data);
  const std::size_t headBytes = std::min<std::size_t>(size, 16);
  write(folder.filePath(QStringLiteral("head")), bytes, headBytes);
  write(folder.filePath(QStringLiteral("0000000001.mqs")), bytes + headBytes, size - headBytes);

  MessageSpool spool(folder.path(), 1 << 20);
  if (!spool.open()) std::abort();
  const std::int64_t announced = spool.records();
  std::int64_t handed = 0;
  QByteArray record;
  while (spool.front(record)) {
    if (static_cast<std::size_t>(record.size()) > size || ++handed > announced) std::abort();
    spool.pop();
  }
  if (handed != announced || !spool.empty()) std::abort();
  const QByteArray probe("probe");
  if (spool.append(probe) != 0 || !spool.front(record) || record != probe) std::abort();
  return 0;
}
