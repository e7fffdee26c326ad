// UA Binary against the encodings the standard gives as examples, round trips of the types
// the server sends, and decoding that must stop at the end of the bytes or at a limit.
#include "opc/ua/encoding/UaBinaryReader.h"
#include "opc/ua/encoding/UaBinaryWriter.h"
#include "opc/ua/encoding/UaStatus.h"

#include <gtest/gtest.h>

namespace kvel::ua {
namespace {

// Turns hex text into bytes, so the expected encodings and the Guid below can be written as
// readable hex.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// One example encoding. name labels the trace, write emits the value, bytes holds the expected
// encoding as hex and may contain spaces between groups, and readsBack decodes from a reader and
// reports whether the value matches. readsBack must consume exactly the encoding, because the
// first test checks atEnd. It must also throw DecodeError on every shorter prefix, because the
// second test cuts each vector.
struct Vector {
  const char* name;
  std::function<void(UaBinaryWriter&)> write;
  const char* bytes;
  std::function<bool(UaBinaryReader&)> readsBack;
};

// Both tests walk this one table, so each entry is checked once against its full bytes and once
// against every truncation of what the writer produced.
const Vector kVectors[] = {
    {"Int32 1000000000", [](UaBinaryWriter& w) { w.writeInt32(1000000000); }, "00ca9a3b",
     [](UaBinaryReader& r) { return r.readInt32() == 1000000000; }},
    {"Float -6.5", [](UaBinaryWriter& w) { w.writeFloat(-6.5f); }, "0000d0c0",
     [](UaBinaryReader& r) { return r.readFloat() == -6.5f; }},
    {"Boolean true", [](UaBinaryWriter& w) { w.writeBoolean(true); }, "01",
     [](UaBinaryReader& r) { return r.readBoolean(); }},
    {"Double 1.0", [](UaBinaryWriter& w) { w.writeDouble(1.0); }, "000000000000f03f",
     [](UaBinaryReader& r) { return r.readDouble() == 1.0; }},
    {"String with a CJK letter",
     [](UaBinaryWriter& w) {
       // The literal is split in two because a \x escape goes on taking hex digits, and B is one;
       // without the split the escape would swallow the letter.
       w.writeString(
           QString::fromUtf8("\xe6\xb0\xb4"
                             "Boy"));
     },
     "06000000e6b0b4426f79",
     [](UaBinaryReader& r) {
       return r.readString() == QString::fromUtf8(
                                    "\xe6\xb0\xb4"
                                    "Boy");
     }},
    {"null String", [](UaBinaryWriter& w) { w.writeString(QString()); }, "ffffffff",
     [](UaBinaryReader& r) { return r.readString().isEmpty(); }},
    {"NodeId two-byte i=72", [](UaBinaryWriter& w) { w.writeNodeId(NodeId::numericId(72)); }, "0048",
     [](UaBinaryReader& r) { return r.readNodeId() == NodeId::numericId(72); }},
    {"NodeId four-byte ns=5;i=1025", [](UaBinaryWriter& w) { w.writeNodeId(NodeId::numericId(1025, 5)); }, "01050104",
     [](UaBinaryReader& r) { return r.readNodeId() == NodeId::numericId(1025, 5); }},
    {"NodeId numeric ns=1;i=70000", [](UaBinaryWriter& w) { w.writeNodeId(NodeId::numericId(70000, 1)); },
     "020100701101"
     "00",
     [](UaBinaryReader& r) { return r.readNodeId() == NodeId::numericId(70000, 1); }},
    {"NodeId string ns=1;s=Hot+CJK",
     [](UaBinaryWriter& w) { w.writeNodeId(NodeId::stringId(1, QString::fromUtf8("Hot\xe6\xb0\xb4"))); },
     "03010006000000486f74e6b0b4",
     [](UaBinaryReader& r) { return r.readNodeId() == NodeId::stringId(1, QString::fromUtf8("Hot\xe6\xb0\xb4")); }},
    {"NodeId Guid",
     [](UaBinaryWriter& w) {
       // Built as an aggregate with the Guid kind and sixteen raw bytes; the read-back compares
       // only those bytes, not the whole NodeId.
       w.writeNodeId(NodeId{0, NodeId::Kind::Guid, 0, hex("912b967275fae64a8d28b404dc7daf63")});
     },
     "0400"
     "00912b967275fae64a8d28b404dc7daf63",
     [](UaBinaryReader& r) { return r.readNodeId().bytes == hex("912b967275fae64a8d28b404dc7daf63"); }},
    {"ExpandedNodeId with namespace URI and server index",
     [](UaBinaryWriter& w) {
       // Both the namespace URI and the server index are set, so both optional parts appear in the
       // encoding and both must be read back.
       w.writeExpandedNodeId(ExpandedNodeId{NodeId::numericId(72), "u", 2});
     },
     "c04801000000"
     "7502000000",
     [](UaBinaryReader& r) {
       return r.readExpandedNodeId() == ExpandedNodeId{NodeId::numericId(72), "u", 2};
     }},
    {"QualifiedName 1:Ab",
     [](UaBinaryWriter& w) {
       w.writeQualifiedName({1, "Ab"});
     },
     "0100020000004162",
     [](UaBinaryReader& r) {
       return r.readQualifiedName() == QualifiedName{1, "Ab"};
     }},
    {"LocalizedText text only",
     [](UaBinaryWriter& w) {
       w.writeLocalizedText({{}, "A"});
     },
     "020100000041",
     [](UaBinaryReader& r) {
       return r.readLocalizedText() == LocalizedText{{}, "A"};
     }},
    {"ExtensionObject without body", [](UaBinaryWriter& w) { w.writeExtensionObject({}); }, "000000",
     [](UaBinaryReader& r) { return r.readExtensionObject() == ExtensionObject{}; }},
    {"ExtensionObject binary",
     [](UaBinaryWriter& w) {
       // A type id, the encoding value 1 that the vector's name calls binary, and a two-byte body.
       w.writeExtensionObject({NodeId::numericId(321), 1, "xy"});
     },
     "01004101010200000078"
     "79",
     [](UaBinaryReader& r) {
       return r.readExtensionObject() == ExtensionObject{NodeId::numericId(321), 1, "xy"};
     }},
    {"DateTime", [](UaBinaryWriter& w) { w.writeDateTime(dateTimeFromUtcMs(0)); }, "0080 3e d5de b19d01",
     [](UaBinaryReader& r) { return r.readDateTime() == DateTime{116444736000000000LL}; }},
    {"Variant Float", [](UaBinaryWriter& w) { w.writeVariant(Variant::scalar(BuiltinType::Float, -6.5f)); },
     "0a0000d0c0", [](UaBinaryReader& r) { return r.readVariant() == Variant::scalar(BuiltinType::Float, -6.5f); }},
    {"Variant String array",
     [](UaBinaryWriter& w) {
       w.writeVariant(Variant::array(BuiltinType::String, {QString("a"), QString("b")}));
     },
     "8c02000000010000006101000000"
     "62",
     [](UaBinaryReader& r) {
       return r.readVariant() == Variant::array(BuiltinType::String, {QString("a"), QString("b")});
     }},
    {"Variant null", [](UaBinaryWriter& w) { w.writeVariant({}); }, "00",
     [](UaBinaryReader& r) { return r.readVariant().isNull(); }},
    {"DataValue Float, Bad_NoCommunication, source time",
     [](UaBinaryWriter& w) {
       // Only value, status and source time are set; the fourth field stays default and must not
       // appear in the bytes.
       w.writeDataValue({Variant::scalar(BuiltinType::Float, 1.0f), status::BadNoCommunication, DateTime{1}, {}});
     },
     "07"
     "0a0000803f"
     "00003180"
     "0100000000000000",
     [](UaBinaryReader& r) {
       return r.readDataValue() ==
              DataValue{Variant::scalar(BuiltinType::Float, 1.0f), status::BadNoCommunication, DateTime{1}, {}};
     }},
    {"DataValue Good leaves the status out",
     [](UaBinaryWriter& w) {
       // With no value, a Good status and no times, only the single leading byte is written; the
       // read-back checks only that the decoded status tests false.
       w.writeDataValue({std::nullopt, status::Good, {}, {}});
     },
     "00", [](UaBinaryReader& r) { return !r.readDataValue().status; }},
};

// For each vector the writer must produce the expected bytes exactly, and a reader over those
// bytes must get the value back and stop at their end.
TEST(UaBinary, EncodesAndDecodesTheExampleVectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    UaBinaryWriter w;
    v.write(w);
    // Spaces in the table's hex are removed first, so a vector may group its bytes for reading.
    const QByteArray expected = QByteArray::fromHex(QByteArray(v.bytes).replace(' ', ""));
    // Compares hex text rather than raw bytes so a mismatch prints readable digits.
    EXPECT_EQ(w.data().toHex(), expected.toHex());
    UaBinaryReader r(expected);
    EXPECT_TRUE(v.readsBack(r));
    // A read that matched the value but left bytes over consumed too little; atEnd catches that.
    EXPECT_TRUE(r.atEnd());
  }
}

// Cuts every vector's encoding at each length short of its full size. A four-byte Int32, for
// example, is tried at 0, 1, 2 and 3 bytes. Each read must throw DecodeError rather than read past
// the end or return a value. One-byte vectors are tried only empty.
TEST(UaBinary, EveryTruncationIsADecodingErrorNotAnOverread) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    UaBinaryWriter w;
    v.write(w);
    for (qsizetype length = 0; length < w.size(); ++length) {
      const QByteArray cut = w.data().left(length);
      UaBinaryReader r(cut);
      EXPECT_THROW(v.readsBack(r), DecodeError) << "length " << length;
    }
  }
}

// Variants of types the server does not otherwise use must still be stepped over whole, and
// skipDiagnosticInfo must step over nested infos.
TEST(UaBinary, SkipsTypesTheServerDoesNotUseAndDiagnosticInfos) {
  // Int64, Guid, an array of UInt16 with dimensions, then a nested DiagnosticInfo.
  const QByteArray bytes =
      hex("08"
          "0102030405060708"
          "0e"
          "00112233445566778899aabbccddeeff"
          "c5"
          "02000000"
          "01000200"
          "01000000"
          "02000000"
          "41"
          "01000000"
          "30"
          "0100000061"
          "00000080"
          "ff");
  UaBinaryReader r(bytes);
  // Only the type is checked; what matters is that the reader lands on the start of the next
  // Variant.
  EXPECT_EQ(r.readVariant().type, BuiltinType::Int64);
  EXPECT_EQ(r.readVariant().type, BuiltinType::Guid);
  const Variant array = r.readVariant();
  EXPECT_TRUE(array.isArray);
  // The array's dimensions must be consumed as well, or every later read starts in the wrong
  // place.
  EXPECT_EQ(array.values.size(), 2u);
  r.skipDiagnosticInfo();
  // This trailing byte is reached only if every earlier read consumed exactly its own bytes.
  EXPECT_EQ(r.readByte(), 0xff);
}

// Each case must throw DecodeError with its expected status. Lengths are checked against the
// limits and the bytes left before anything is reserved.
TEST(UaBinary, LengthsBeyondLimitsOrBytesAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    const char* bytes;
    std::function<void(UaBinaryReader&)> read;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"string longer than the limit", "ffffff7f", [](UaBinaryReader& r) { r.readString(); },
       status::BadEncodingLimitsExceeded},
      {"array longer than the bytes left",
       "ffffff00"
       "00",
       [](UaBinaryReader& r) { r.readArrayLength(); }, status::BadEncodingLimitsExceeded},
      {"variant array longer than the bytes left", "8affffff00", [](UaBinaryReader& r) { r.readVariant(); },
       status::BadEncodingLimitsExceeded},
      {"unknown variant type", "3f", [](UaBinaryReader& r) { r.readVariant(); }, status::BadDecodingError},
      {"unknown NodeId form", "07", [](UaBinaryReader& r) { r.readNodeId(); }, status::BadDecodingError},
      {"expanded flags on a NodeId", "8000", [](UaBinaryReader& r) { r.readNodeId(); }, status::BadDecodingError},
      {"unknown ExtensionObject encoding", "000003", [](UaBinaryReader& r) { r.readExtensionObject(); },
       status::BadDecodingError},
      {"variants nested too deep", "181818181818181818181818", [](UaBinaryReader& r) { r.readVariant(); },
       status::BadEncodingLimitsExceeded},
      {"diagnostic infos nested too deep", "40404040404040404040", [](UaBinaryReader& r) { r.skipDiagnosticInfo(); },
       status::BadEncodingLimitsExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = hex(c.bytes);
    // Small limits: a maxDepth of 8 lies below the twelve repeated bytes of the nested Variant
    // case and the ten of the DiagnosticInfo case.
    UaBinaryReader r(bytes, DecodeLimits{.maxStringLength = 65535, .maxArrayLength = 100000, .maxDepth = 8});
    try {
      c.read(r);
      // Reached only when the read returns normally; an exception other than DecodeError escapes
      // the catch and also fails the test.
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.status(), c.status);
    }
  }
}

}  // namespace
}  // namespace kvel::ua
