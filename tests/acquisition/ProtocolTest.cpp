/*
 * Checks the acquisition protocol piece by piece: request building and its checksum, 24-bit value
 * decoding, frame assembly across receive events, decoding into a point's device store and the
 * immediate archive, and traffic log lines. ReceiveTest calls AssembleBytes directly with a
 * callback that logs each complete frame and decodes it only when FrameChecksumMatches. After
 * every event it checks the point's receive state and buffer tail. RecordingArchive records each
 * archive call and can throw, to show that archive errors are logged without stopping the store or
 * later frames.
 */
#include "acquisition/FrameDecoder.h"
#include "acquisition/Protocol.h"
#include "acquisition/ProtocolLog.h"
#include "acquisition/ReceiveAssembly.h"
#include "config/Configuration.h"
#include "core/DateTimeValue.h"
#include "core/ImmediateArchive.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace kvel {
namespace {

using ::testing::ElementsAre;

// Appends FrameChecksum over the whole hex frame, so test frames need no hand-worked checksum.
QByteArray withChecksum(const char* hex) {
  QByteArray frame = QByteArray::fromHex(hex);
  frame.append(static_cast<char>(
      FrameChecksum(reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size()))));
  return frame;
}

QByteArray bytesOf(const std::uint8_t* data, int length) {
  return QByteArray(reinterpret_cast<const char*>(data), length);
}

TEST(RequestTest, CarriesTheWatchedCodesAscendingWithTheChecksum) {
  Device device{};
  device.address = 1;
  device.paramMask = 0b101;
  std::uint8_t buffer[kRequestBufferBytes];
  const int length = BuildRequest(device, buffer);
  // Mask 0b101 asks codes 0 and 2: B5, address 01, count 02, command 2F, codes 00 02, and checksum
  // 01+02+2F+00+02 = 0x34.
  EXPECT_EQ(bytesOf(buffer, length), QByteArray::fromHex("B501022F000234"));

  device.address = 0xFE;
  device.paramMask = 0xFFFFFFFFu;
  // A full mask asks 32 codes: 4 header bytes + 32 codes + 1 checksum byte = 37.
  ASSERT_EQ(BuildRequest(device, buffer), 37);
  QByteArray expected = QByteArray::fromHex("B5FE202F");
  for (int code = 0; code < 32; ++code) expected.append(static_cast<char>(code));
  expected.append(static_cast<char>(FrameChecksum(reinterpret_cast<const std::uint8_t*>(expected.constData()), 36)));
  EXPECT_EQ(bytesOf(buffer, 37), expected);
  // 0xFE + 0x20 + 0x2F + (0 + ... + 31) = 0x33D, so the sum wraps.
  EXPECT_EQ(buffer[36], 0x3D);
}

TEST(RequestTest, ChecksumLeavesOutTheStartByte) {
  const std::uint8_t frame[] = {0xB5, 0xFF, 0x01, 0x00};
  // The sum starts after B5: FF+01+00 wraps to 0x00, and a frame of the start byte alone sums to
  // 0.
  EXPECT_EQ(FrameChecksum(frame, 4), 0x00);
  EXPECT_EQ(FrameChecksum(frame, 1), 0x00);
}

TEST(DecodeValueTest, UpperTwentyFourBitsLeastSignificantFirst) {
  struct Case {
    const char* hex;
    float expected;
  };
  // Three bytes are the upper 24 bits of a float, least significant first, with a zero low byte.
  // So 00 80 3F is 0x3F800000, 1.0, and 99 41 41 is 0x41419900, 12.099853515625. FF FF FF gives
  // NoValue instead of its bit pattern.
  const Case cases[] = {
      {"00803F", 1.0f},  {"00CC41", 25.5f}, {"994141", 12.099853515625f}, {"984141", 12.099609375f},
      {"0080BF", -1.0f}, {"000000", 0.0f},  {"FFFFFF", NoValue},          {"FF7F7F", std::bit_cast<float>(0x7F7FFF00u)},
  };
  for (const Case& c : cases) {
    const QByteArray bytes = QByteArray::fromHex(c.hex);
    EXPECT_EQ(DecodeValue(reinterpret_cast<const std::uint8_t*>(bytes.constData())), c.expected) << c.hex;
  }
}

// Records every archive call in order. When failing, begin and write throw but end does not, so
// tests can count which calls still happen after a throw.
class RecordingArchive final : public ImmediateArchive {
 public:
  void beginResponse() override {
    calls.append(QStringLiteral("begin"));
    if (failing) throw std::runtime_error("database gone");
  }
  void writeValue(int pointNumber, int deviceNumber, int code, float value) override {
    calls.append(QStringLiteral("%1.%2.%3=%4").arg(pointNumber).arg(deviceNumber).arg(code).arg(value));
    if (failing) throw std::runtime_error("database gone");
  }
  void endResponse() override { calls.append(QStringLiteral("end")); }

  QStringList calls;
  bool failing = false;
};

// One connection point (number 2) with devices at addresses 7 and 1; every test feeds it
// bytes cut into receive events.
class ReceiveTest : public ::testing::Test {
 protected:
  // Three points put the point under test at index 2, the number seen in archive calls. Its device
  // 0 is at address 7 asking code 0; device 1 is at address 1 asking codes 0 and 2.
  ReceiveTest() {
    configuration->appendPoint(u"A", "ttyS0", 1.0f, 1);
    configuration->appendPoint(u"B", "ttyS1", 1.0f, 1);
    configuration->appendPoint(u"C", "ttyS2", 1.0f, 1);
    configuration->appendDevice(2, u"other", 0, 7, 0b1);
    configuration->appendDevice(2, u"gauge", 0, 1, 0b101);
    forgetAnswers();
  }

  void forgetAnswers() {
    for (Device& device : point().devices) {
      std::fill(std::begin(device.values), std::end(device.values), NoValue);
      std::fill(std::begin(device.qualities), std::end(device.qualities), std::int16_t{QualityNotConnected});
      device.answered = 0;
      // Set to 3 rather than 0, so that a decode resetting it to 0 shows.
      device.missCount = 3;
    }
  }

  ConnectionPoint& point() { return configuration->points[2]; }
  Device& gauge() { return point().devices[1]; }

  // Delivers the bytes in the listed piece sizes, then the rest in one last event, which may be
  // empty.
  void feed(const QByteArray& bytes, std::initializer_list<int> pieces = {}) {
    qsizetype at = 0;
    auto deliver = [&](qsizetype count) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at;
      AssembleBytes(point(), data, static_cast<std::size_t>(count), [&] {
        log.writeLine(
            TrafficLogLine(TrafficLine::Frame, QStringLiteral("ttyS2"), point().rxBuffer, point().rxExpected));
        if (FrameChecksumMatches(point()))
          DecodeFrame(point(), point().rxBuffer, point().rxExpected, clock, log, &archive);
      });
      at += count;
      // After every event, however the bytes were cut, the receive state must be consistent and
      // the buffer tail past the frame zero.
      EXPECT_TRUE(ReceiveStateValid(point()));
      EXPECT_TRUE(ReceiveTailIsZero(point()));
    };
    for (int piece : pieces) deliver(piece);
    deliver(bytes.size() - at);
  }

  void expectUntouched() {
    EXPECT_EQ(gauge().answered, 0);
    EXPECT_EQ(gauge().missCount, 3);
    EXPECT_EQ(gauge().values[0], NoValue);
    EXPECT_EQ(gauge().qualities[0], QualityNotConnected);
  }

  void expectAnswer() {
    EXPECT_EQ(gauge().values[0], 1.0f);
    EXPECT_EQ(gauge().values[2], 25.5f);
    EXPECT_EQ(gauge().qualities[0], QualityGood);
    EXPECT_EQ(gauge().qualities[2], QualityGood);
    EXPECT_EQ(gauge().qualities[1], QualityNotConnected);
    EXPECT_EQ(gauge().readTimes[0], toDateTimeValue(clock.now()));
    EXPECT_EQ(gauge().missCount, 0);
    EXPECT_EQ(gauge().answered, 1);
  }

  std::unique_ptr<Configuration> configuration = std::make_unique<Configuration>();
  test::ManualClock clock;
  test::RecordingLog log;
  RecordingArchive archive;
};

// Address 01, data length 08, command 81, code 00 = 1.0, code 02 = 25.5. The checksum is
// 01+08+81+00+00+80+3F+02+00+CC+41 = 0x258, low byte 58. The frame is 13 bytes: the data length
// plus five.
const QByteArray kAnswer = QByteArray::fromHex(
    "B5010881"
    "0000803F"
    "0200CC41"
    "58");

TEST_F(ReceiveTest, AnswerInOnePieceOrInSeveralEventsIsStored) {
  // The answer arrives whole, as 5, 5 and 3, as four single bytes and then nine, and as 12 and 1.
  // Each must store it and leave no bytes pending.
  for (std::initializer_list<int> pieces : {std::initializer_list<int>{}, {5, 5}, {1, 1, 1, 1}, {12}}) {
    forgetAnswers();
    feed(kAnswer, pieces);
    expectAnswer();
    EXPECT_EQ(point().rxCount, 0);
  }
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Пакет ")), 4);
  EXPECT_EQ(log.lines.last(), QStringLiteral("Пакет ttyS2: B5 01 08 81 00 00 80 3F 02 00 CC 41 58 "));
}

TEST_F(ReceiveTest, TwoAnswersInOneEventAreBothDecoded) {
  feed(kAnswer + withChecksum("B5070481"
                              "000020C1"));
  expectAnswer();
  EXPECT_EQ(point().devices[0].values[0], -10.0f);
  // Each frame brackets its writes in begin and end, in frame order, named as point, device index
  // and code.
  EXPECT_THAT(archive.calls, ElementsAre("begin", "2.1.0=1", "2.1.2=25.5", "end", "begin", "2.0.0=-10", "end"));
}

TEST_F(ReceiveTest, GarbageBeforeTheStartByteIsSkipped) {
  // The garbage is split across two events and still skipped before B5.
  feed(QByteArray::fromHex("00FF12") + kAnswer, {2});
  expectAnswer();
}

TEST_F(ReceiveTest, StrayStartAnnouncingALongFrameSwallowsTheAnswers) {
  // B5 00 F0 announces 245 bytes: the real answers that follow are taken in as its data.
  QByteArray stream = QByteArray::fromHex("B500F0");
  while (stream.size() + kAnswer.size() <= 245) stream += kAnswer;
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Пакет ")), 0);
  feed(stream);
  // All of it is held as the false frame's data, and nothing is decoded yet.
  EXPECT_EQ(point().rxCount, stream.size());
  expectUntouched();
  // Zeros fill the rest of the 245 bytes. The frame completes and is logged but changes nothing,
  // and the next answer decodes normally.
  stream = QByteArray(245 - stream.size(), '\0');
  feed(stream);
  EXPECT_EQ(point().rxCount, 0);
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Пакет ttyS2: B5 00 F0 B5 01 08 ")), 1);
  expectUntouched();
  feed(kAnswer);
  expectAnswer();
}

TEST_F(ReceiveTest, LengthAbove244DropsTheHeaderAnd244WaitsForTheWholeFrame) {
  // F5 = 245 is above the largest accepted length, so B5 01 F5 is dropped and the answer behind it
  // is found. Only that answer is logged as a frame.
  feed(QByteArray::fromHex("B501F5") + kAnswer);
  expectAnswer();
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Пакет ")), 1);

  feed(QByteArray::fromHex("B501F4"));
  // 244 is still accepted: 244 + 5 = 249 bytes expected.
  EXPECT_EQ(point().rxExpected, 249);
  feed(QByteArray(245, '\x20'));
  // 3 + 245 = 248 bytes, one short of the frame; the last byte completes it and the count returns
  // to 0.
  EXPECT_EQ(point().rxCount, 248);
  feed(QByteArray(1, '\x00'));
  EXPECT_EQ(point().rxCount, 0);
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Пакет ")), 2);
}

TEST_F(ReceiveTest, FramesThatChangeNothing) {
  const QByteArray cases[] = {
      QByteArray::fromHex("B5010881"
                          "0000803F"
                          "0200CC41"
                          "59"),  // wrong checksum
      withChecksum("B5090481"
                   "0000803F"),  // no device at address 9
  };
  // A bad checksum (59 instead of 58) and an unknown address both complete as frames and are
  // logged, yet touch no device.
  for (const QByteArray& frame : cases) feed(frame);
  expectUntouched();
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Пакет ")), 2);
}

TEST_F(ReceiveTest, CommandByteDecidesWhetherValuesAreStored) {
  feed(
      withChecksum("B501042F"
                   "0000803F"));  // a request echoed back
  // Command 2F only marks the device as answered: no values, no miss-count reset and no archive
  // calls.
  EXPECT_EQ(gauge().answered, 1);
  EXPECT_EQ(gauge().missCount, 3);
  EXPECT_EQ(gauge().values[0], NoValue);
  EXPECT_TRUE(archive.calls.isEmpty());

  for (const char* frame : {"B50104C1"
                            "0000803F",
                            "B501048F"
                            "0000803F",
                            "B50104CF"
                            "0000803F"}) {
    // Reset before each frame, so every command byte must store the value itself.
    gauge().values[0] = NoValue;
    gauge().missCount = 3;
    feed(withChecksum(frame));
    EXPECT_EQ(gauge().values[0], 1.0f) << frame;
    EXPECT_EQ(gauge().missCount, 0) << frame;
  }
}

TEST_F(ReceiveTest, EntriesAtTheEdgesOfTheCodeRange) {
  // 1F → code 31; 20 → skipped; 05 FF FF FF → missing, still good.
  feed(
      withChecksum("B501"
                   "0C81"
                   "1F00803F"
                   "2000803F"
                   "05FFFFFF"));
  // Data length 0C holds three entries. Code 1F = 31 is the last in range and code 20 = 32 is
  // skipped. FF FF FF stores NoValue with good quality and is still archived.
  EXPECT_EQ(gauge().values[31], 1.0f);
  EXPECT_EQ(gauge().values[5], NoValue);
  EXPECT_EQ(gauge().qualities[5], QualityGood);
  EXPECT_EQ(gauge().qualities[31], QualityGood);
  EXPECT_THAT(archive.calls, ElementsAre("begin", "2.1.31=1", "2.1.5=1e+07", "end"));
}

TEST_F(ReceiveTest, PartialLastEntryIsNotDecoded) {
  // Six data bytes: one whole entry and two bytes of another; the bytes after the frame
  // (checksum, zeros) are never read as a value.
  feed(
      withChecksum("B501"
                   "0681"
                   "0000803F"
                   "0200"));
  // Only the whole entry is stored; the two leftover bytes are not completed from the checksum or
  // the zeros after the frame.
  EXPECT_EQ(gauge().values[0], 1.0f);
  EXPECT_EQ(gauge().values[2], NoValue);
  EXPECT_EQ(gauge().qualities[2], QualityNotConnected);
  EXPECT_EQ(gauge().answered, 1);
}

TEST_F(ReceiveTest, FailingArchiveNeitherStopsTheStoreNorLaterFrames) {
  archive.failing = true;
  feed(kAnswer + kAnswer);
  expectAnswer();
  // Two frames at four calls each: begin and both writes are still attempted after throwing, and
  // each of the six throws is logged.
  EXPECT_EQ(archive.calls.size(), 8);
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Ошибка записи в архив: database gone")), 6);
}

TEST_F(ReceiveTest, StateFromAFileIsResetBeforeUse) {
  // An inconsistent count, expected length and a stray byte at the buffer's end; the next feed
  // must still assemble the answer.
  point().rxCount = 200;
  point().rxExpected = 10;
  point().rxBuffer[255] = 0x77;
  feed(kAnswer);
  expectAnswer();
}

TEST(TrafficLogTest, LinesNameThePortAndListTheBytes) {
  const std::uint8_t frame[] = {0xB5, 0x01, 0x02, 0x2F, 0x00, 0x02, 0x34};
  // Each byte is written as two upper-case hex digits and a space, so the last byte too is
  // followed by a space, and an empty frame ends at the colon and space.
  EXPECT_EQ(TrafficLogLine(TrafficLine::Written, QStringLiteral("COM3"), frame, 7),
            QStringLiteral("Записано в порт COM3: B5 01 02 2F 00 02 34 "));
  EXPECT_EQ(TrafficLogLine(TrafficLine::Read, QStringLiteral("ttyS0"), frame, 2),
            QStringLiteral("Считано из порта ttyS0: B5 01 "));
  EXPECT_EQ(TrafficLogLine(TrafficLine::Frame, QStringLiteral("/dev/pts/3"), frame, 0),
            QStringLiteral("Пакет /dev/pts/3: "));
}

}  // namespace
}  // namespace kvel
