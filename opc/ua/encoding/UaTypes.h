#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kvel::ua {

// The built-in types of UA Binary, numbered as on the wire.
enum class BuiltinType : std::uint8_t {
  Null = 0,
  Boolean,
  SByte,
  Byte,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float,
  Double,
  String,
  DateTime,
  Guid,
  ByteString,
  XmlElement,
  NodeId,
  ExpandedNodeId,
  StatusCode,
  QualifiedName,
  LocalizedText,
  ExtensionObject,
  DataValue,
  Variant,
  DiagnosticInfo,
};

struct NodeId {
  enum class Kind : std::uint8_t { Numeric, String, Guid, Opaque };
  std::uint16_t ns = 0;
  Kind kind = Kind::Numeric;
  std::uint32_t numeric = 0;
  QByteArray bytes;  // UTF-8 text, the 16 bytes of a Guid as encoded, or the opaque bytes

  static NodeId numericId(std::uint32_t id, std::uint16_t ns = 0) { return NodeId{ns, Kind::Numeric, id, {}}; }
  static NodeId stringId(std::uint16_t ns, const QString& text) { return NodeId{ns, Kind::String, 0, text.toUtf8()}; }
  bool isNull() const { return ns == 0 && kind == Kind::Numeric && numeric == 0; }
  friend bool operator==(const NodeId&, const NodeId&) = default;
};

inline size_t qHash(const NodeId& id, size_t seed = 0) {
  return qHashMulti(seed, id.ns, static_cast<int>(id.kind), id.numeric, id.bytes);
}

struct NodeIdHash {
  size_t operator()(const NodeId& id) const { return qHash(id); }
};

struct ExpandedNodeId {
  NodeId id;
  QByteArray namespaceUri;  // empty: none
  std::uint32_t serverIndex = 0;
  friend bool operator==(const ExpandedNodeId&, const ExpandedNodeId&) = default;
};

struct QualifiedName {
  std::uint16_t ns = 0;
  QString name;
  friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

struct LocalizedText {
  QString locale;
  QString text;
  friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

// A structure carried with its encoding's type id; the body stays encoded.
struct ExtensionObject {
  NodeId typeId;
  std::uint8_t encoding = 0;  // 0 no body, 1 binary, 2 XML
  QByteArray body;
  friend bool operator==(const ExtensionObject&, const ExtensionObject&) = default;
};

// 100-nanosecond ticks since 1601-01-01 UTC, as on the wire.
struct DateTime {
  std::int64_t ticks = 0;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

struct StatusCode {
  std::uint32_t code = 0;
  friend bool operator==(const StatusCode&, const StatusCode&) = default;
};

// One scalar of a Variant. Types the server never produces are read past and kept as Unknown.
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
using Scalar =
    std::variant<Unknown, bool, std::uint8_t, std::uint16_t, std::int32_t, std::uint32_t, float, double, QString,
                 DateTime, NodeId, StatusCode, QualifiedName, LocalizedText, ExtensionObject, QByteArray>;

struct Variant {
  BuiltinType type = BuiltinType::Null;
  bool isArray = false;
  std::vector<Scalar> values;  // one for a scalar

  static Variant scalar(BuiltinType type, Scalar value) { return Variant{type, false, {std::move(value)}}; }
  static Variant array(BuiltinType type, std::vector<Scalar> values) { return Variant{type, true, std::move(values)}; }
  bool isNull() const { return type == BuiltinType::Null; }
  friend bool operator==(const Variant&, const Variant&) = default;
};

struct DataValue {
  std::optional<Variant> value;
  std::optional<std::uint32_t> status;  // absent: Good
  std::optional<DateTime> sourceTimestamp;
  std::optional<DateTime> serverTimestamp;
  friend bool operator==(const DataValue&, const DataValue&) = default;
};

}  // namespace kvel::ua

namespace kvel::ua {

inline constexpr std::int64_t kUnixEpochInTicks = 116444736000000000LL;
inline DateTime dateTimeFromUtcMs(std::int64_t msecsSinceEpoch) {
  return DateTime{msecsSinceEpoch * 10000 + kUnixEpochInTicks};
}

}  // namespace kvel::ua
