// Settings files come from the field: the parser must take any bytes, find again every key it
// lists, and a write must change the one key and nothing else it can see.
#include "app/IniText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kSections[] = {"GENERAL", "DEVICES", "D_P", "PARAMETERS", "SERIALCOMM"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kvel::IniText;
  IniText text(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

  for (const char* section : kSections) {
    for (const QString& key : text.keys(section)) {
      const auto value = text.value(section, key);
      require(value.has_value() && value->size() <= kvel::kIniValueChars);
      (void)kvel::parseIniInteger(*value);
    }
  }

  const QByteArray written = text.toBytes();
  require(IniText(written).toBytes() == written);

  const QStringList devicesBefore = text.keys("DEVICES");
  require(text.setValue("GENERAL", "GRAPH_PERIOD", QStringLiteral("\"7\"")));
  const IniText reread(text.toBytes());
  require(reread.value("general", "graph_period") == QStringLiteral("7"));
  require(reread.keys("DEVICES") == devicesBefore);
  return 0;
}
