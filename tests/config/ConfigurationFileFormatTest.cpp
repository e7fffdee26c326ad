/*
 * Checks the byte layout of the encoded configuration image: a 17-byte header, then one 90528-byte
 * record per point, sealed by a CRC-16 (Modbus) over a span whose length comes from the header.
 * Each test builds a model through the fixture, encodes it, and either compares bytes at fixed
 * offsets or changes the image and decodes it again. The changes show which files are rejected,
 * which bytes are ignored, and which run-time fields never come back. reseal recomputes the header
 * checksum after a change, so that the change itself is the only thing being tested.
 */
#include "config/ConfigurationCodec.h"
#include "config/Crc16.h"
#include "config/FixedName.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <memory>

namespace kvel {
namespace {

// The header is 17 bytes, so the first point record starts right after it.
constexpr int P0 = 17;              // first point record
// Each point record is 90528 bytes long.
constexpr int P1 = 17 + 90528;      // second point record
// Devices start 136 bytes into a point record and take 704 bytes each, so the second device sits
// at 136 + 704. The 128 slots end at 136 + 128 * 704 = 90248, which is where the device count
// lies.
constexpr int D1 = P1 + 136 + 704;  // second device of the second point

// Little-endian 32-bit encoding, used to build expected byte runs and to patch the length field.
QByteArray le32(std::uint32_t v) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(v, bytes.data());
  return bytes;
}

QByteArray utf16le(const QString& text) {
  QByteArray bytes;
  // Keeps the low two bytes of each UTF-16 unit in little-endian order, so "Цех" gives six bytes
  // with no terminator.
  for (const QChar c : text) bytes += le32(c.unicode()).left(2);
  return bytes;
}

// Writes the CRC of the covered bytes into the header, as a writer would have.
void reseal(QByteArray& image) {
  // The covered span is the payload length at offset 12 taken modulo 65536, and it starts at that
  // length field itself. For an empty model the length is 5, which covers bytes 12 to 16.
  const auto covered = qFromLittleEndian<std::uint32_t>(image.constData() + 12) % 65536;
  const std::uint16_t crc = crc16Modbus(QByteArrayView(image).sliced(12, covered));
  // The checksum is stored high byte first at offsets 10 and 11, unlike the little-endian length
  // field.
  image[10] = static_cast<char>(crc >> 8);
  image[11] = static_cast<char>(crc & 0xFF);
}

class ConfigurationFileFormatTest : public ::testing::Test {
 protected:
  test::ManualClock clock;  // outlives the configuration, which owns a timer of it
  std::unique_ptr<Configuration> config = std::make_unique<Configuration>();

  // Two points; the second has two devices whose run-time fields hold values of this process.
  void fillSample(bool withRunTimeState) {
    config->appendPoint(u"Адаптер_1", "COM1", 4.2f, 1);
    config->appendPoint(u"Цех", "/dev/ttyUSB0", 2.5f, 1);
    config->appendDevice(1, u"Уровнемер", 3, 17, 0x0000000F);
    config->appendDevice(1, u"Датчик", 200, 254, 0x80000008);
    // The second device of the second point. Its item number for code 3 is set even without
    // run-time state and is expected in the image at D1 + 308 + 12.
    Device& d = config->points[1].devices[1];
    d.itemNumbers[3] = 0x01020304;
    if (!withRunTimeState) return;
    ConnectionPoint& p = config->points[1];
    // The fields from here on belong to a running poll. FieldsLieAtTheirOffsets shows which of
    // them reach the image, and RunTimeStateIsNotReadBack shows they are zero after reading.
    p.pollIndex = 1;
    p.rxBuffer[0] = 0xB5;
    p.rxExpected = 12;
    p.rxCount = 3;
    // A nonzero reference, so the twelve zero bytes expected at P1 + 90516 show that the encoder
    // does not copy reference values.
    p.port = reinterpret_cast<SerialLine*>(std::uintptr_t{0x12345678});
    // From here on the point owns the released timer. RunTimeStateIsNotReadBack expects the clock
    // to report no live timers once decoding replaces the records.
    p.pollTimer = clock.createTimer().release();
    d.values[3] = 12.5f;
    d.qualities[3] = QualityGood;
    d.readTimes[3] = 40631.5;
    d.answered = 1;
    d.missCount = 2;
  }
};

TEST(Crc16ModbusTest, CheckValues) {
  EXPECT_EQ(crc16Modbus("123456789"), 0x4B37);
  // This five-byte input is exactly the covered span of an empty configuration, and 0x00E8 is the
  // checksum found at bytes 10 and 11 of the empty image below.
  EXPECT_EQ(crc16Modbus(QByteArray::fromHex("0500000000")), 0x00E8);
  // With no input, the CRC returns its initial register value unchanged.
  EXPECT_EQ(crc16Modbus({}), 0xFFFF);
}

TEST_F(ConfigurationFileFormatTest, EmptyConfigurationIsExactlySeventeenBytes) {
  const QByteArray image = encodeConfiguration(*config);
  // The seventeen bytes are an eight-byte magic, two version bytes, the checksum high byte first,
  // a 32-bit payload length of 5, and a point count of zero.
  EXPECT_EQ(image, QByteArray::fromHex("4B56454C5F514C00010100E80500000000"));

  // Gives the model a point, so that a successful decode of the empty image has something to
  // clear.
  config->appendPoint(u"x", "COM1", 1.0f, 1);
  ASSERT_TRUE(decodeConfiguration(image, *config));
  EXPECT_EQ(config->pointCount, 0);
}

TEST_F(ConfigurationFileFormatTest, FieldsLieAtTheirOffsets) {
  fillSample(true);
  const QByteArray image = encodeConfiguration(*config);
  // Every point takes the full 90528 bytes, whatever its device count, because unused device slots
  // are written as zeros.
  ASSERT_EQ(image.size(), 17 + 2 * 90528);

  struct Field {
    const char* name;
    int offset;
    QByteArray bytes;
  };
  // Offsets are absolute within the image. The payload length 5 + 2 * 90528 counts the four length
  // bytes and the count byte along with the records.
  const Field fields[] = {
      {"version", 8, QByteArray::fromHex("0101")},
      {"payload length", 12, le32(5 + 2 * 90528)},
      {"point count", 16, QByteArray::fromHex("02")},
      {"first point port", P0 + 105, QByteArray("COM1\0", 5)},
      {"point number", P1, QByteArray::fromHex("0100")},
      {"point name", P1 + 2, utf16le(QStringLiteral("Цех")) + QByteArray(2, '\0')},
      {"reserved", P1 + 104, QByteArray(1, '\0')},
      {"port name", P1 + 105, QByteArray("/dev/ttyUSB0\0", 13)},
      {"line codes and padding", P1 + 125, QByteArray::fromHex("09030002 00000000000000")},
      {"device count and padding", P1 + 90248, QByteArray::fromHex("02000000")},
      {"poll period", P1 + 90252, QByteArray::fromHex("00002040")},
      {"poll index, enabled, rx buffer", P1 + 90256, QByteArray::fromHex("0101B500")},
      {"rx expected, rx count", P1 + 90514, QByteArray::fromHex("0C03")},
      {"references and padding", P1 + 90516, QByteArray(12, '\0')},
      {"device number, padding, point number", D1, QByteArray::fromHex("01000000 01000000")},
      {"device name", D1 + 8, utf16le(QStringLiteral("Датчик")) + QByteArray(2, '\0')},
      {"type, address, mask", D1 + 110, QByteArray::fromHex("C8FE 08000080")},
      {"value of code 3", D1 + 116 + 3 * 4, QByteArray::fromHex("00004841")},
      {"quality of code 3", D1 + 244 + 3 * 2, QByteArray::fromHex("C000")},
      {"item number of code 3, padding", D1 + 308 + 3 * 4, le32(0x01020304)},
      {"padding before times", D1 + 436, QByteArray(4, '\0')},
      {"read time of code 3", D1 + 440 + 3 * 8, QByteArray::fromHex("00000000F0D6E340")},
      {"answered, misses, padding", D1 + 696, QByteArray::fromHex("0102 000000000000")},
      {"unused device slot", D1 + 704, QByteArray(704, '\0')},
  };
  // Each mismatch is reported with its field name, so one run lists every misplaced field.
  for (const Field& field : fields) EXPECT_EQ(image.mid(field.offset, field.bytes.size()), field.bytes) << field.name;

  // 181061 modulo 65536 is 49989, so the checksum stops inside the first point record.
  const std::uint16_t crc = crc16Modbus(QByteArrayView(image).sliced(12, (5 + 2 * 90528) % 65536));
  EXPECT_EQ(static_cast<std::uint8_t>(image[10]) << 8 | static_cast<std::uint8_t>(image[11]), crc) << "high byte first";
}

TEST_F(ConfigurationFileFormatTest, OnlyTheCoveredBytesAreChecked) {
  config->appendPoint(u"Адаптер_1", "COM1", 4.2f, 1);
  const QByteArray image = encodeConfiguration(*config);
  QByteArray beyond = image;
  // The 24997 covered bytes from offset 12 end before offset 25009, so offset 30017 lies outside
  // the span and offset 20017 inside it.
  beyond[17 + 30000] = '\x5A';
  EXPECT_TRUE(decodeConfiguration(beyond, *config)) << "24997 of 90533 payload bytes are covered";
  QByteArray within = image;
  within[17 + 20000] = '\x5A';
  EXPECT_FALSE(decodeConfiguration(within, *config));
}

// Every case starts from a valid one-point file; a rejected file leaves the model untouched.
TEST_F(ConfigurationFileFormatTest, MalformedFilesAreRejected) {
  config->appendPoint(u"Адаптер_1", "COM1", 4.2f, 1);
  const QByteArray valid = encodeConfiguration(*config);
  struct Case {
    const char* name;
    std::function<void(QByteArray&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"nothing at all", [](QByteArray& f) { f.clear(); }, false},
      {"header cut to 16 bytes", [](QByteArray& f) { f.truncate(16); }, false},
      {"magic in lower case",
       [](QByteArray& f) {
         // Only the first seven bytes change and the checksum is resealed, so rejection comes from
         // the magic comparison alone, which is case sensitive.
         f.replace(0, 7, "kvel_ql");
         reseal(f);
       },
       false},
      {"magic with one letter changed in case",
       [](QByteArray& f) {
         f[6] = 'l';
         reseal(f);
       },
       false},
      {"magic not terminated",
       [](QByteArray& f) {
         // Byte 7 terminates the magic, and a nonzero byte there is rejected.
         f[7] = '!';
         reseal(f);
       },
       false},
      {"checksum off by one", [](QByteArray& f) { f[11] = static_cast<char>(f[11] + 1); }, false},
      {"checksum low byte first", [](QByteArray& f) { std::swap(f[10], f[11]); }, false},
      {"covered bytes beyond the end",
       [](QByteArray& f) {
         // A zero-point header declares a 105-byte payload, so the covered span runs past the end
         // of the file.
         f.truncate(17);
         f[16] = 0;
         f.replace(12, 4, le32(5 + 100));
       },
       false},
      {"record cut short", [](QByteArray& f) { f.chop(1); }, false},
      {"eleven points",
       [](QByteArray& f) {
         // The ten extra records are present and the checksum matches, so only the count itself
         // causes the rejection.
         f[16] = 11;
         f += QByteArray(10 * 90528, '\0');
         reseal(f);
       },
       false},
      {"129 devices", [](QByteArray& f) { f[17 + 90248] = static_cast<char>(129); }, false},
      {"version 02 00",
       [](QByteArray& f) {
         // The version bytes lie outside the covered span, and a value other than 01 01 is still
         // accepted.
         f[8] = 2;
         f[9] = 0;
       },
       true},
      {"bytes after the last record", [](QByteArray& f) { f += "tail"; }, true},
      {"payload length above 65535 wraps",
       [](QByteArray& f) {
         // 65541 wraps to 5 covered bytes, the length field and the count, and the stated length
         // need not match the 90533 payload bytes actually present.
         f.replace(12, 4, le32(65536 + 5));
         reseal(f);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray file = valid;
    c.change(file);
    // Two earlier points make the outcome visible: a rejected file leaves the count at 2, and an
    // accepted one replaces it with 1.
    config->clear();
    config->appendPoint(u"прежняя", "COM9", 1.0f, 1);
    config->appendPoint(u"прежняя", "COM8", 1.0f, 1);
    EXPECT_EQ(decodeConfiguration(file, *config), c.accepted);
    EXPECT_EQ(config->pointCount, c.accepted ? 1 : 2);
  }
}

// What the checksum does not cover can hold anything: numbers come from positions, names
// stop at their capacity, and no run-time state of the writer survives reading.
TEST_F(ConfigurationFileFormatTest, UncoveredJunkNeverReachesTheModel) {
  fillSample(false);
  // NoItem is in the clean image, so a junk item number written later must not survive a decode
  // and encode cycle.
  config->points[1].devices[1].itemNumbers[3] = NoItem;
  // Fifty units fill the 102-byte device name field, leaving only the terminator unit, which one
  // junk case overwrites.
  const QString fullName(50, QChar(u'Я'));
  setFixedName(config->points[1].devices[0].name, fullName);
  // Nineteen bytes leave only the last byte of the 20-byte port field as terminator, and a junk
  // case writes 'q' there.
  setFixedAnsi(config->points[1].portName, QByteArray(19, 'p'));
  const QByteArray clean = encodeConfiguration(*config);

  struct Junk {
    const char* name;
    int offset;
    QByteArray bytes;
  };
  const QByteArray ones4(4, '\xFF');
  const Junk junks[] = {
      {"point number", P1, QByteArray::fromHex("07")},
      {"item number of the saving run", D1 + 308 + 3 * 4, le32(7)},
      {"device number", P1 + 136, QByteArray::fromHex("09")},
      {"point number of a device", D1 + 4, le32(5)},
      {"device name without terminator", P1 + 136 + 8 + 100, utf16le(QStringLiteral("Я"))},
      {"point name after its terminator", P1 + 2 + 20, utf16le(QStringLiteral("мусор"))},
      {"port name without terminator", P1 + 105 + 19, "q"},
      {"padding and reserved", P1 + 104, QByteArray::fromHex("FF")},
      {"poll index", P1 + 90256, QByteArray::fromHex("7F")},
      {"receive state", P1 + 90258, QByteArray(258, '\xEE')},
      {"port reference", P1 + 90516, ones4},
      {"timer reference", P1 + 90520, ones4},
      {"values", D1 + 116, QByteArray(128, '\x41')},
      {"qualities", D1 + 244, QByteArray(64, '\x18')},
      {"read times", D1 + 440, QByteArray(256, '\x40')},
      {"answered and misses", D1 + 696, QByteArray::fromHex("0105")},
      {"device beyond the count", D1 + 704 + 110, QByteArray::fromHex("0101FFFFFFFF")},
  };
  // Resealing makes every dirty image pass the checksum, so acceptance alone proves nothing.
  // Equality of the re-encoded image with the clean one shows the junk was discarded.
  for (const Junk& junk : junks) {
    SCOPED_TRACE(junk.name);
    QByteArray dirty = clean;
    dirty.replace(junk.offset, junk.bytes.size(), junk.bytes);
    reseal(dirty);
    ASSERT_TRUE(decodeConfiguration(dirty, *config));
    // Both references read back as null, whatever bytes lay in their slots.
    EXPECT_EQ(config->points[1].port, nullptr);
    EXPECT_EQ(config->points[1].pollTimer, nullptr);
    EXPECT_EQ(encodeConfiguration(*config), clean);
  }
  // After the last case, the 50-unit name still decodes in full.
  EXPECT_EQ(fixedName(config->points[1].devices[0].name), fullName);
  EXPECT_EQ(config->points[1].devices[1].typeIndex, 200) << "kept although no catalog has it";
  EXPECT_EQ(config->points[1].devices[1].itemNumbers[3], NoItem) << "not an item of this run";
}

TEST_F(ConfigurationFileFormatTest, RunTimeStateIsNotReadBack) {
  fillSample(true);
  ASSERT_TRUE(decodeConfiguration(encodeConfiguration(*config), *config));
  const ConnectionPoint& p = config->points[1];
  const Device& d = p.devices[1];
  // All four poll and receive fields return to zero after the round trip, though each held a
  // nonzero value.
  EXPECT_EQ(std::tuple(p.pollIndex, p.rxBuffer[0], p.rxExpected, p.rxCount), std::tuple(0, 0, 0, 0));
  EXPECT_EQ(std::tuple(d.values[3], d.qualities[3], d.readTimes[3], d.answered, d.missCount),
            std::tuple(0.0f, 0, 0.0, 0, 0));
  EXPECT_EQ(clock.liveTimers(), 0) << "the old poll timer went with the old records";
  EXPECT_EQ(fixedAnsi(p.portName), QByteArray("/dev/ttyUSB0"));
  // Configured fields in the same records do survive the round trip.
  EXPECT_FLOAT_EQ(p.pollPeriod, 2.5f);
  EXPECT_EQ(std::tuple(d.typeIndex, d.address, d.paramMask), std::tuple(200, 254, 0x80000008u));
}

}  // namespace
}  // namespace kvel
