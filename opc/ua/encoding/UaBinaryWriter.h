#pragma once

#include "opc/ua/encoding/UaTypes.h"

#include <cstdint>

namespace kvel::ua {

// Appends UA Binary to a buffer it owns.
class UaBinaryWriter {
 public:
  const QByteArray& data() const { return m_data; }
  QByteArray take() { return std::move(m_data); }
  qsizetype size() const { return m_data.size(); }

  void writeBoolean(bool value) { writeByte(value ? 1 : 0); }
  void writeByte(std::uint8_t value);
  void writeUInt16(std::uint16_t value);
  void writeInt32(std::int32_t value);
  void writeUInt32(std::uint32_t value);
  void writeInt64(std::int64_t value);
  void writeFloat(float value);
  void writeDouble(double value);
  void writeString(const QString& value);
  void writeNullString() { writeInt32(-1); }
  void writeByteString(const QByteArray& value);
  void writeNullByteString() { writeInt32(-1); }
  void writeDateTime(DateTime value) { writeInt64(value.ticks); }
  void writeNodeId(const NodeId& id);
  void writeExpandedNodeId(const ExpandedNodeId& id);
  void writeStatusCode(std::uint32_t code) { writeUInt32(code); }
  void writeQualifiedName(const QualifiedName& name);
  void writeLocalizedText(const LocalizedText& text);
  void writeExtensionObject(const ExtensionObject& object);
  // A structure written by `body` as a binary ExtensionObject of the given encoding id.
  // The body is written in place and its length filled in afterwards: a history answer's body
  // runs to megabytes.
  template <typename Body>
  void writeEncoded(std::uint32_t encodingId, Body body) {
    writeNodeId(NodeId::numericId(encodingId));
    writeByte(1);
    const qsizetype lengthAt = size();
    writeInt32(0);
    body(*this);
    patchUInt32(lengthAt, static_cast<std::uint32_t>(size() - lengthAt - 4));
  }
  void writeVariant(const Variant& value);
  void writeDataValue(const DataValue& value);
  void writeEmptyDiagnosticInfo() { writeByte(0); }
  void writeRaw(const QByteArray& bytes) { m_data.append(bytes); }

  template <typename Range, typename Write>
  void writeArray(const Range& range, Write write) {
    writeInt32(static_cast<std::int32_t>(std::size(range)));
    for (const auto& element : range) write(*this, element);
  }
  void writeEmptyArray() { writeInt32(0); }

  // Overwrites four bytes already written, as a length filled in afterwards.
  void patchUInt32(qsizetype at, std::uint32_t value);
  // `bytes` more at the end, not yet written, for a caller that fills them in place;
  // shrinkBy() gives back what it did not fill.
  char* extend(qsizetype bytes);
  void shrinkBy(qsizetype bytes) { m_data.chop(bytes); }

 private:
  void writeNodeIdWithFlags(const NodeId& id, std::uint8_t flags);
  void writeScalar(const Scalar& value);

  QByteArray m_data;
};

}  // namespace kvel::ua
