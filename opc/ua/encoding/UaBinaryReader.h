#pragma once

#include "opc/ua/encoding/UaTypes.h"

#include <cstdint>
#include <stdexcept>

namespace kvel::ua {

// Thrown for bytes that are short, malformed or beyond a limit; carries the status to answer.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(std::uint32_t status, const char* what = "UA decoding failed")
      : std::runtime_error(what), m_status(status) {}
  std::uint32_t status() const { return m_status; }

 private:
  std::uint32_t m_status = 0;
};

struct DecodeLimits {
  std::int32_t maxStringLength = 65535;
  std::int32_t maxArrayLength = 100000;
  int maxDepth = 8;  // nested Variants, DataValues and DiagnosticInfos
};

// Reads UA Binary from a buffer it does not own, never past its end. Lengths are checked
// against the limits and against the bytes left before anything is allocated.
class UaBinaryReader {
 public:
  explicit UaBinaryReader(const QByteArray& buffer, DecodeLimits limits = {}, qsizetype offset = 0);

  qsizetype position() const { return m_pos; }
  qsizetype remaining() const { return m_buffer.size() - m_pos; }
  bool atEnd() const { return remaining() == 0; }

  bool readBoolean();
  std::uint8_t readByte();
  std::uint16_t readUInt16();
  std::int32_t readInt32();
  std::uint32_t readUInt32();
  std::int64_t readInt64();
  float readFloat();
  double readDouble();
  QString readString();  // null reads as an empty string
  QByteArray readByteString();
  DateTime readDateTime();
  QByteArray readGuid();  // the 16 bytes as encoded
  NodeId readNodeId();
  ExpandedNodeId readExpandedNodeId();
  std::uint32_t readStatusCode() { return readUInt32(); }
  QualifiedName readQualifiedName();
  LocalizedText readLocalizedText();
  ExtensionObject readExtensionObject();
  Variant readVariant();
  DataValue readDataValue();
  void skipDiagnosticInfo();
  QByteArray readRaw(qsizetype count);

  // An array's length: -1 (null) reads as 0; each element takes at least `minElementBytes`.
  std::int32_t readArrayLength(int minElementBytes = 1);
  template <typename Read>
  auto readArray(Read read, int minElementBytes = 1) {
    const std::int32_t n = readArrayLength(minElementBytes);
    std::vector<decltype(read(*this))> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) out.push_back(read(*this));
    return out;
  }

 private:
  const char* take(qsizetype count);
  Scalar readScalar(BuiltinType type);
  NodeId readNodeIdBody(std::uint8_t form);
  void enter();

  // Counts one level of nesting for as long as it lives.
  struct Nesting {
    explicit Nesting(UaBinaryReader& reader) : m_reader(reader) { m_reader.enter(); }
    ~Nesting() { --m_reader.m_depth; }
    UaBinaryReader& m_reader;
  };

  const QByteArray& m_buffer;
  DecodeLimits m_limits;
  qsizetype m_pos = 0;
  int m_depth = 0;
};

}  // namespace kvel::ua
