/*
 * Encodes UA Binary by appending little-endian bytes to a QByteArray the writer owns. Compound
 * types are built from the scalar writers in the same field order that UaBinaryReader reads, and
 * take() hands the buffer to the caller. Two calls edit bytes already written: patchUInt32() fills
 * in a length once a body's size is known, and extend() with shrinkBy() lets a caller write
 * straight into reserved space.
 */
#include "opc/ua/encoding/UaBinaryWriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace kvel::ua {

namespace {
// Converts into a stack buffer first, so the QByteArray only ever grows by one append.
template <typename T>
void store(QByteArray& data, T value) {
  char bytes[sizeof(T)];
  qToLittleEndian<T>(value, bytes);
  data.append(bytes, sizeof(T));
}
}  // namespace

void UaBinaryWriter::writeByte(std::uint8_t value) { m_data.append(static_cast<char>(value)); }
void UaBinaryWriter::writeUInt16(std::uint16_t value) { store<quint16>(m_data, value); }
void UaBinaryWriter::writeInt32(std::int32_t value) { store<qint32>(m_data, value); }
void UaBinaryWriter::writeUInt32(std::uint32_t value) { store<quint32>(m_data, value); }
void UaBinaryWriter::writeInt64(std::int64_t value) { store<qint64>(m_data, value); }

// The float's bits are copied unchanged and written as a UInt32, the inverse of readFloat.
void UaBinaryWriter::writeFloat(float value) {
  quint32 bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  writeUInt32(bits);
}

void UaBinaryWriter::writeDouble(double value) {
  qint64 bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  writeInt64(bits);
}

void UaBinaryWriter::writeByteString(const QByteArray& value) {
  // A null QByteArray has size 0 and is written as length 0; writeNullByteString() writes -1.
  writeInt32(static_cast<std::int32_t>(value.size()));
  m_data.append(value);
}

void UaBinaryWriter::writeString(const QString& value) {
  // Null and empty differ on the wire: null gives length -1, and an empty non-null string gives
  // length 0.
  if (value.isNull()) {
    writeNullString();
    return;
  }
  writeByteString(value.toUtf8());
}

void UaBinaryWriter::writeNodeId(const NodeId& id) { writeNodeIdWithFlags(id, 0); }

void UaBinaryWriter::writeNodeIdWithFlags(const NodeId& id, std::uint8_t flags) {
  switch (id.kind) {
    case NodeId::Kind::Numeric:
      // The smallest form that holds the id is chosen. Namespace 0 with id 85 takes 2 bytes;
      // namespace 2 with id 1000 takes 4; namespace 300 takes the 7-byte form.
      if (id.ns == 0 && id.numeric <= 0xFF) {
        writeByte(flags | 0);
        writeByte(static_cast<std::uint8_t>(id.numeric));
      } else if (id.ns <= 0xFF && id.numeric <= 0xFFFF) {
        writeByte(flags | 1);
        writeByte(static_cast<std::uint8_t>(id.ns));
        writeUInt16(static_cast<std::uint16_t>(id.numeric));
      } else {
        writeByte(flags | 2);
        writeUInt16(id.ns);
        writeUInt32(id.numeric);
      }
      return;
    case NodeId::Kind::String:
      writeByte(flags | 3);
      writeUInt16(id.ns);
      writeByteString(id.bytes);
      return;
    case NodeId::Kind::Guid:
      writeByte(flags | 4);
      writeUInt16(id.ns);
      // The Guid bytes are padded with zeros or cut to exactly 16, so the bytes that follow stay
      // in place.
      m_data.append(id.bytes.leftJustified(16, '\0', true));
      return;
    case NodeId::Kind::Opaque:
      writeByte(flags | 5);
      writeUInt16(id.ns);
      writeByteString(id.bytes);
      return;
  }
}

void UaBinaryWriter::writeExpandedNodeId(const ExpandedNodeId& id) {
  std::uint8_t flags = 0;
  // A flag is set only for a non-empty URI or a nonzero server index, and the same flags decide
  // what follows the body.
  if (!id.namespaceUri.isEmpty()) flags |= 0x80;
  if (id.serverIndex != 0) flags |= 0x40;
  writeNodeIdWithFlags(id.id, flags);
  if (flags & 0x80) writeByteString(id.namespaceUri);
  if (flags & 0x40) writeUInt32(id.serverIndex);
}

void UaBinaryWriter::writeQualifiedName(const QualifiedName& name) {
  writeUInt16(name.ns);
  writeString(name.name);
}

void UaBinaryWriter::writeLocalizedText(const LocalizedText& text) {
  // The locale is tested with isEmpty but the text with isNull, so an empty non-null text still
  // sets 0x02 and is written with length 0.
  const std::uint8_t mask = (text.locale.isEmpty() ? 0 : 0x01) | (text.text.isNull() ? 0 : 0x02);
  writeByte(mask);
  if (mask & 0x01) writeString(text.locale);
  if (mask & 0x02) writeString(text.text);
}

void UaBinaryWriter::writeExtensionObject(const ExtensionObject& object) {
  writeNodeId(object.typeId);
  writeByte(object.encoding);
  if (object.encoding != 0) writeByteString(object.body);
}

// Each alternative that has a branch is written in its own encoding, with no type byte;
// writeVariant writes the type once for all elements.
void UaBinaryWriter::writeScalar(const Scalar& value) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          writeBoolean(v);
        else if constexpr (std::is_same_v<T, std::uint8_t>)
          writeByte(v);
        else if constexpr (std::is_same_v<T, std::uint16_t>)
          writeUInt16(v);
        else if constexpr (std::is_same_v<T, std::int32_t>)
          writeInt32(v);
        else if constexpr (std::is_same_v<T, std::uint32_t>)
          writeUInt32(v);
        else if constexpr (std::is_same_v<T, float>)
          writeFloat(v);
        else if constexpr (std::is_same_v<T, double>)
          writeDouble(v);
        else if constexpr (std::is_same_v<T, QString>)
          writeString(v);
        else if constexpr (std::is_same_v<T, DateTime>)
          writeDateTime(v);
        else if constexpr (std::is_same_v<T, NodeId>)
          writeNodeId(v);
        else if constexpr (std::is_same_v<T, StatusCode>)
          writeStatusCode(v.code);
        else if constexpr (std::is_same_v<T, QualifiedName>)
          writeQualifiedName(v);
        else if constexpr (std::is_same_v<T, LocalizedText>)
          writeLocalizedText(v);
        else if constexpr (std::is_same_v<T, ExtensionObject>)
          writeExtensionObject(v);
        else if constexpr (std::is_same_v<T, QByteArray>)
          writeByteString(v);
      },
      value);
}

void UaBinaryWriter::writeVariant(const Variant& value) {
  const auto type = static_cast<std::uint8_t>(value.type);
  if (value.type == BuiltinType::Null) {
    writeByte(0);
    return;
  }
  if (value.isArray) {
    writeByte(type | 0x80);
    // The element count follows the type byte; no dimensions are written, so 0x40 is never set.
    writeInt32(static_cast<std::int32_t>(value.values.size()));
  } else {
    writeByte(type);
  }
  for (const Scalar& scalar : value.values) writeScalar(scalar);
}

void UaBinaryWriter::writeDataValue(const DataValue& value) {
  // A status of 0 is left out as if absent, and picoseconds are never written, so bits 0x10 and
  // 0x20 stay clear.
  const std::uint8_t mask = (value.value ? 0x01 : 0) | (value.status && *value.status != 0 ? 0x02 : 0) |
                            (value.sourceTimestamp ? 0x04 : 0) | (value.serverTimestamp ? 0x08 : 0);
  writeByte(mask);
  if (mask & 0x01) writeVariant(*value.value);
  if (mask & 0x02) writeStatusCode(*value.status);
  if (mask & 0x04) writeDateTime(*value.sourceTimestamp);
  if (mask & 0x08) writeDateTime(*value.serverTimestamp);
}

void UaBinaryWriter::patchUInt32(qsizetype at, std::uint32_t value) {
  char bytes[4];
  qToLittleEndian<quint32>(value, bytes);
  // Replaces exactly four bytes, so the size of the buffer does not change.
  m_data.replace(at, 4, bytes, 4);
}

char* UaBinaryWriter::extend(qsizetype bytes) {
  const qsizetype at = m_data.size();
  // Growing by doubling keeps many calls linear.
  if (m_data.capacity() < at + bytes) m_data.reserve(std::max(2 * m_data.capacity(), at + bytes));
  m_data.resize(at + bytes);
  return m_data.data() + at;
}

}  // namespace kvel::ua
