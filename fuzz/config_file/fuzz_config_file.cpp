#include "config/ConfigurationCodec.h"
#include "config/Crc16.h"

#include <QtEndian>

#include <cstdlib>
#include <memory>

namespace {

// What is accepted must write back a file that reads again to the same bytes; what is
// rejected must leave the model alone.
void check(QByteArrayView file) {
  static const auto configuration = std::make_unique<kvel::Configuration>();
  const auto pointsBefore = configuration->pointCount;
  if (!kvel::decodeConfiguration(file, *configuration)) {
    if (configuration->pointCount != pointsBefore) std::abort();
    return;
  }
  const QByteArray written = kvel::encodeConfiguration(*configuration);
  if (!kvel::decodeConfiguration(written, *configuration)) std::abort();
  if (kvel::encodeConfiguration(*configuration) != written) std::abort();
}

// Mutations rarely keep the checksum right; a resealed copy lets them reach the records.
void checkResealed(QByteArrayView file) {
  if (file.size() < kvel::kFileHeaderBytes) return;
  const qsizetype covered = qFromLittleEndian<std::uint32_t>(file.data() + 12) % 65536;
  if (12 + covered > file.size()) return;
  QByteArray sealed = file.toByteArray();
  const std::uint16_t crc = kvel::crc16Modbus(file.sliced(12, covered));
  sealed[10] = static_cast<char>(crc >> 8);
  sealed[11] = static_cast<char>(crc & 0xFF);
  check(sealed);
}

}  // namespace

// Any bytes may arrive as a configuration file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView file(data, static_cast<qsizetype>(size));
  check(file);
  checkResealed(file);
  return 0;
}
