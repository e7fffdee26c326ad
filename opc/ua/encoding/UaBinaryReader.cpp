/*
 * Decodes UA Binary from a QByteArray it borrows, starting at a given offset and moving one
 * position forward. Every read goes through take(), which checks the position against the buffer's
 * end, so short input throws DecodeError instead of reading past it. String and array lengths are
 * checked against DecodeLimits and against the bytes left before anything is allocated. Variants,
 * DataValues and DiagnosticInfos count their depth through a Nesting guard, so deeply nested input
 * stops at maxDepth. The reader holds only a reference, so the buffer must outlive it.
 */
#include "opc/ua/encoding/UaBinaryReader.h"

#include "opc/ua/encoding/UaStatus.h"

#include <QtEndian>

#include <cstring>

namespace kvel::ua {

namespace {
// Converts from little-endian straight from the byte pointer; Qt's pointer form sets no alignment
// requirement, so any offset in the buffer works.
template <typename T>
T load(const char* p) {
  return qFromLittleEndian<T>(p);
}

}  // namespace

UaBinaryReader::UaBinaryReader(const QByteArray& buffer, DecodeLimits limits, qsizetype offset)
    : m_buffer(buffer), m_limits(limits), m_pos(offset) {
  // An offset equal to the size is accepted and gives a reader that is already at its end.
  if (offset < 0 || offset > buffer.size()) throw DecodeError(status::BadDecodingError);
}

const char* UaBinaryReader::take(qsizetype count) {
  // A negative count is rejected too, so a length read from the wire cannot move the position
  // backwards.
  if (count < 0 || count > remaining()) throw DecodeError(status::BadDecodingError, "UA message ends early");
  const char* p = m_buffer.constData() + m_pos;
  m_pos += count;
  return p;
}

void UaBinaryReader::enter() {
  // If the limit is passed, the depth is put back here, because a Nesting whose constructor throws
  // never runs its destructor. With maxDepth 8, the ninth nested level throws.
  if (++m_depth > m_limits.maxDepth) {
    --m_depth;
    throw DecodeError(status::BadEncodingLimitsExceeded, "UA nesting too deep");
  }
}

// Any nonzero byte reads as true, not only 1.
bool UaBinaryReader::readBoolean() { return readByte() != 0; }
std::uint8_t UaBinaryReader::readByte() { return static_cast<std::uint8_t>(*take(1)); }
std::uint16_t UaBinaryReader::readUInt16() { return load<quint16>(take(2)); }
std::int32_t UaBinaryReader::readInt32() { return load<qint32>(take(4)); }
std::uint32_t UaBinaryReader::readUInt32() { return load<quint32>(take(4)); }
std::int64_t UaBinaryReader::readInt64() { return load<qint64>(take(8)); }

// The four bytes are copied bit for bit into the float, so NaN and infinity come through
// unchanged.
float UaBinaryReader::readFloat() {
  const quint32 bits = readUInt32();
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double UaBinaryReader::readDouble() {
  const quint64 bits = static_cast<quint64>(readInt64());
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Any negative length, not only -1, reads as a null array. The limit is checked before take(), and
// take() checks the bytes left, so a claimed length of 60000 with 10 bytes left throws before the
// copy is made.
QByteArray UaBinaryReader::readByteString() {
  const std::int32_t length = readInt32();
  if (length < 0) return {};
  if (length > m_limits.maxStringLength) throw DecodeError(status::BadEncodingLimitsExceeded, "UA string too long");
  return QByteArray(take(length), length);
}

QString UaBinaryReader::readString() { return QString::fromUtf8(readByteString()); }
DateTime UaBinaryReader::readDateTime() { return DateTime{readInt64()}; }
// The 16 bytes are kept in wire order; none of the Guid's fields are byte-swapped.
QByteArray UaBinaryReader::readGuid() { return readRaw(16); }
QByteArray UaBinaryReader::readRaw(qsizetype count) { return QByteArray(take(count), count); }

NodeId UaBinaryReader::readNodeId() {
  const std::uint8_t form = readByte();
  // The flags belong to an ExpandedNodeId; a plain NodeId has none.
  if ((form & 0xC0) != 0) throw DecodeError(status::BadDecodingError, "UA NodeId with expanded flags");
  return readNodeIdBody(form);
}

// The low six bits choose the layout. For example, byte 0x01 is followed by a one-byte namespace
// and a two-byte id, four bytes in all.
NodeId UaBinaryReader::readNodeIdBody(std::uint8_t form) {
  NodeId id;
  switch (form & 0x3F) {
    // The two-byte form reads no namespace, so ns keeps its default.
    case 0: id.numeric = readByte(); break;
    case 1:
      id.ns = readByte();
      id.numeric = readUInt16();
      break;
    case 2:
      id.ns = readUInt16();
      id.numeric = readUInt32();
      break;
    case 3:
      id.ns = readUInt16();
      id.kind = NodeId::Kind::String;
      id.bytes = readByteString();
      break;
    case 4:
      id.ns = readUInt16();
      id.kind = NodeId::Kind::Guid;
      id.bytes = readGuid();
      break;
    case 5:
      id.ns = readUInt16();
      id.kind = NodeId::Kind::Opaque;
      id.bytes = readByteString();
      break;
    default: throw DecodeError(status::BadDecodingError, "UA NodeId form unknown");
  }
  return id;
}

ExpandedNodeId UaBinaryReader::readExpandedNodeId() {
  const std::uint8_t form = readByte();
  ExpandedNodeId out;
  // The flag bits pass through to readNodeIdBody, which masks them off. The URI then comes before
  // the server index, the same order the writer uses.
  out.id = readNodeIdBody(form);
  if (form & 0x80) out.namespaceUri = readByteString();
  if (form & 0x40) out.serverIndex = readUInt32();
  return out;
}

QualifiedName UaBinaryReader::readQualifiedName() {
  QualifiedName name;
  name.ns = readUInt16();
  name.name = readString();
  return name;
}

LocalizedText UaBinaryReader::readLocalizedText() {
  const std::uint8_t mask = readByte();
  LocalizedText text;
  if (mask & 0x01) text.locale = readString();
  if (mask & 0x02) text.text = readString();
  return text;
}

// Encodings 1 and 2 both carry a length-prefixed body, which is kept undecoded; 0 has no body.
ExtensionObject UaBinaryReader::readExtensionObject() {
  ExtensionObject object;
  object.typeId = readNodeId();
  object.encoding = readByte();
  if (object.encoding > 2) throw DecodeError(status::BadDecodingError, "UA ExtensionObject encoding unknown");
  if (object.encoding != 0) object.body = readByteString();
  return object;
}

std::int32_t UaBinaryReader::readArrayLength(int minElementBytes) {
  const std::int32_t length = readInt32();
  if (length < 0) return 0;
  // The product is taken in qsizetype so it cannot overflow int. For example, 100000 four-byte
  // elements need 400000 bytes left; with 1000 left, this throws before anything is reserved.
  if (length > m_limits.maxArrayLength || static_cast<qsizetype>(length) * minElementBytes > remaining())
    throw DecodeError(status::BadEncodingLimitsExceeded, "UA array too long");
  return length;
}

Scalar UaBinaryReader::readScalar(BuiltinType type) {
  switch (type) {
    case BuiltinType::Boolean: return readBoolean();
    case BuiltinType::SByte:
    // SByte is read with the same one byte as Byte, unsigned.
    case BuiltinType::Byte: return readByte();
    case BuiltinType::Int16:
    // These types consume their bytes so the following elements stay aligned, but give Unknown
    // rather than a value.
    case BuiltinType::UInt16: take(2); return Unknown{};
    case BuiltinType::Int32: return readInt32();
    case BuiltinType::UInt32: return readUInt32();
    case BuiltinType::Int64:
    case BuiltinType::UInt64: take(8); return Unknown{};
    case BuiltinType::Float: return readFloat();
    case BuiltinType::Double: return readDouble();
    case BuiltinType::String: return readString();
    case BuiltinType::DateTime: return readDateTime();
    case BuiltinType::Guid: take(16); return Unknown{};
    case BuiltinType::ByteString:
    case BuiltinType::XmlElement: return readByteString();
    case BuiltinType::NodeId: return readNodeId();
    case BuiltinType::ExpandedNodeId: readExpandedNodeId(); return Unknown{};
    case BuiltinType::StatusCode: return StatusCode{readStatusCode()};
    case BuiltinType::QualifiedName: return readQualifiedName();
    case BuiltinType::LocalizedText: return readLocalizedText();
    case BuiltinType::ExtensionObject: return readExtensionObject();
    case BuiltinType::DataValue: readDataValue(); return Unknown{};
    case BuiltinType::Variant: readVariant(); return Unknown{};
    case BuiltinType::DiagnosticInfo: skipDiagnosticInfo(); return Unknown{};
    case BuiltinType::Null: break;
  }
  // Null, and any value outside the switch, ends here; readVariant returns before this for a Null
  // Variant.
  throw DecodeError(status::BadDecodingError, "UA Variant type unknown");
}

Variant UaBinaryReader::readVariant() {
  const Nesting nesting(*this);
  const std::uint8_t mask = readByte();
  const std::uint8_t typeNumber = mask & 0x3F;
  // Type numbers run from 0 up to DiagnosticInfo; anything larger in the low six bits is rejected
  // before the cast to BuiltinType.
  if (typeNumber > static_cast<std::uint8_t>(BuiltinType::DiagnosticInfo))
    throw DecodeError(status::BadDecodingError, "UA Variant type unknown");
  Variant variant;
  variant.type = static_cast<BuiltinType>(typeNumber);
  if (variant.type == BuiltinType::Null) return variant;
  if (mask & 0x80) {
    variant.isArray = true;
    const std::int32_t n = readArrayLength();
    variant.values.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) variant.values.push_back(readScalar(variant.type));
    // Dimensions are decoded, at least four bytes each, so the bytes after them are read
    // correctly; the values are then dropped.
    if (mask & 0x40) readArray([](UaBinaryReader& r) { return r.readInt32(); }, 4);
  } else {
    variant.values.push_back(readScalar(variant.type));
  }
  return variant;
}

DataValue UaBinaryReader::readDataValue() {
  const Nesting nesting(*this);
  const std::uint8_t mask = readByte();
  DataValue value;
  if (mask & 0x01) value.value = readVariant();
  if (mask & 0x02) value.status = readStatusCode();
  if (mask & 0x04) value.sourceTimestamp = readDateTime();
  // The picosecond fields follow their own timestamps on the wire, so these reads must stay
  // between the timestamp reads. The values are discarded.
  if (mask & 0x10) readUInt16();
  if (mask & 0x08) value.serverTimestamp = readDateTime();
  if (mask & 0x20) readUInt16();
  return value;
}

void UaBinaryReader::skipDiagnosticInfo() {
  const Nesting nesting(*this);
  const std::uint8_t mask = readByte();
  for (std::uint8_t bit : {0x01, 0x02, 0x04, 0x08})
    if (mask & bit) readInt32();
  if (mask & 0x10) readByteString();
  if (mask & 0x20) readStatusCode();
  // An inner DiagnosticInfo recurses, and the Nesting guard above stops a long chain at maxDepth.
  if (mask & 0x40) skipDiagnosticInfo();
}

}  // namespace kvel::ua
