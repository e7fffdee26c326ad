/*
 * Tests the gauge simulator used in place of real hardware. It covers the encoder that puts values
 * and answers on the wire, the simulator's handling of requests and of its text commands, and the
 * recorder that logs request times with the summary of gaps between them. Each GaugeSimulator test
 * starts from one constant gauge at address 1 and sends it the fixed request kRequest. receive
 * returns the replies with their delays, which payloads and delays split into parallel lists for
 * comparison. Commands return "ok" or a text starting with "error: ".
 */
#include "acquisition/Protocol.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"
#include "tools/simulator/GaugeSimulator.h"
#include "tools/simulator/RequestTimes.h"
#include "tools/simulator/ResponseEncoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

namespace kvel::sim {
namespace {

// The request every fixture test sends by default, addressed to gauge 1.
const QByteArray kRequest = QByteArray::fromHex("B501022F000234");
// Codes 0 and 2 of a gauge whose values are 1 + code.
const QByteArray kAnswer = QByteArray::fromHex(
    "B5010881"
    "0000803F"
    "02004040"
    "CB");

TEST(ResponseEncoderTest, ValuesTravelAsTheirUpperTwentyFourBits) {
  struct Case {
    float value;
    const char* wire;
  };
  // Only the float's three high bytes travel, low byte first, so a value whose low byte is not
  // zero, such as 12.1f, comes back slightly changed.
  const Case cases[] = {{1.0f, "00803F"}, {25.5f, "00CC41"}, {12.1f, "994141"}, {-2.0f, "0000C0"}, {0.0f, "000000"}};
  for (const Case& c : cases) {
    const auto bytes = EncodeValue(c.value);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes.data()), 3), QByteArray::fromHex(c.wire)) << c.value;
    // Masks off the low byte to give the value the wire can carry, which is what DecodeValue must
    // return.
    const float truncated = std::bit_cast<float>(std::bit_cast<std::uint32_t>(c.value) & 0xFFFFFF00u);
    EXPECT_EQ(DecodeValue(bytes.data()), truncated) << c.value;
  }
  EXPECT_EQ(BuildResponse(1, 0x81, {{0, 1.0f}, {2, 25.5f}}), QByteArray::fromHex("B5010881"
                                                                                 "0000803F"
                                                                                 "0200CC41"
                                                                                 "58"));
  // A value flagged as missing travels as FF FF FF in place of its three bytes, whatever the
  // float.
  EXPECT_EQ(BuildResponse(5, 0x81, {{5, 0.0f, true}}), QByteArray::fromHex("B5050481"
                                                                           "05FFFFFF"
                                                                           "8C"));
}

std::vector<QByteArray> payloads(const std::vector<Reply>& replies) {
  std::vector<QByteArray> bytes;
  for (const Reply& reply : replies) bytes.push_back(reply.bytes);
  return bytes;
}

std::vector<int> delays(const std::vector<Reply>& replies) {
  std::vector<int> result;
  for (const Reply& reply : replies) result.push_back(reply.delayMs);
  return result;
}

class GaugeSimulatorTest : public ::testing::Test {
 protected:
  // The gauge created here is the one whose answer kAnswer holds.
  GaugeSimulatorTest() { EXPECT_EQ(simulator.execute(QStringLiteral("device 1 const 1")), "ok"); }

  // elapsed is the simulated time in seconds, which only the time-driven value models read.
  std::vector<Reply> ask(const QByteArray& bytes = kRequest, double elapsed = 0.0) {
    return simulator.receive(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()), elapsed);
  }

  GaugeSimulator simulator;
};

TEST_F(GaugeSimulatorTest, AnswersOnlyValidRequestsToItsDevices) {
  EXPECT_THAT(payloads(ask()), ::testing::ElementsAre(kAnswer));
  EXPECT_THAT(delays(ask()), ::testing::ElementsAre(0));
  // Each of these frames is dropped without a reply.
  EXPECT_TRUE(ask(QByteArray::fromHex("B501022F000235")).empty());    // checksum
  EXPECT_TRUE(ask(QByteArray::fromHex("B502022F000235")).empty());    // nobody at 2
  EXPECT_TRUE(ask(QByteArray::fromHex("B501028100000084")).empty());  // not a request
  // A request in pieces, after noise, is still answered.
  EXPECT_TRUE(ask(QByteArray::fromHex("0011B50102")).empty());
  EXPECT_THAT(payloads(ask(QByteArray::fromHex("2F000234"))), ::testing::ElementsAre(kAnswer));
}

TEST_F(GaugeSimulatorTest, EveryWellFormedRequestIsObservedWhoeverItAddresses) {
  std::vector<int> observed;
  simulator.setRequestObserver([&](std::uint8_t address) { observed.push_back(address); });
  ask();
  ask(QByteArray::fromHex("B501022F000235"));    // checksum
  ask(QByteArray::fromHex("B502022F000235"));    // nobody at 2
  ask(QByteArray::fromHex("B501028100000084"));  // an answer, not a request
  // Addresses are observed for frames that parse as requests, even with no device there, but not
  // for a bad checksum or for an answer frame.
  EXPECT_THAT(observed, ::testing::ElementsAre(1, 2));
}

// What a test or a benchmark reads back: whole lines in order, a torn last line left out, and
// the gaps of a window of them.
TEST(RequestTimesTest, RecordReadsBackAndSummarisesTheGapsOfAWindow) {
  const test::TempFolder folder;
  const QString path = folder.file(QStringLiteral("requests"));
  {
    RequestRecorder recorder(path);
    for (std::uint8_t address : {1, 2, 3}) recorder.record(address);
  }
  // Reads back the records written while the recorder existed, in order.
  const std::vector<Request> recorded = readRequests(path);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[2].address, 3);
  EXPECT_LE(recorded[0].monotonicMs, recorded[2].monotonicMs);
  EXPECT_LE(recorded[2].monotonicMs, monotonicMsecs());

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The trailing "90" has no newline, so it is a torn line and is left out, leaving six requests.
  file.write("1000.0 1\n1100.0 2\n1200.0 3\n1450.5 4\n1550.5 5\n9000.0 6\n90");
  file.close();
  const std::vector<Request> requests = readRequests(path);
  ASSERT_EQ(requests.size(), 6u);
  // Gaps are 100, 100, 250.5, 100 and 7449.5; the span is 9000 - 1000 = 8000, and with five gaps
  // the 99th percentile is the largest.
  const GapSummary all = summarizeGaps(requests, 0, 1e9);
  EXPECT_EQ(all.requests, 6u);
  EXPECT_DOUBLE_EQ(all.spanMs, 8000.0);
  EXPECT_DOUBLE_EQ(all.maxMs, 7449.5);
  EXPECT_DOUBLE_EQ(all.p99Ms, 7449.5);
  // Only 1100, 1200, 1450.5 and 1550.5 fall in the window, so the span is 450.5 and the gap from
  // 1000 is not counted.
  const GapSummary window = summarizeGaps(requests, 1050, 2000);
  EXPECT_EQ(window.requests, 4u);
  EXPECT_DOUBLE_EQ(window.spanMs, 450.5);
  EXPECT_DOUBLE_EQ(window.maxMs, 250.5);
  EXPECT_EQ(summarizeGaps(requests, 5000, 6000).requests, 0u);
  // With no requests the summary is zero rather than failing.
  EXPECT_EQ(summarizeGaps({}, 0, 1).maxMs, 0.0);
}

TEST_F(GaugeSimulatorTest, MisbehavesOnDemand) {
  struct Case {
    const char* command;
    std::vector<QByteArray> bytes;
    std::vector<int> delays;
  };
  // Each fault changes the one answer to kRequest: held back, corrupted, prefixed, delayed, split,
  // given another command byte or stripped of a value.
  const Case cases[] = {
      {"silent 1", {}, {}},
      {"badsum 1",
       {QByteArray::fromHex("B5010881"
                            "0000803F"
                            "02004040"
                            "CC")},
       {0}},
      {"garbage 1", {QByteArray::fromHex("00FF12") + kAnswer}, {0}},
      {"prefix 1 B501F4", {QByteArray::fromHex("B501F4") + kAnswer}, {0}},
      {"late 1 1500", {kAnswer}, {1500}},
      {"split 1 5", {kAnswer.left(5), kAnswer.mid(5, 5), kAnswer.mid(10)}, {0, kSplitGapMs, 2 * kSplitGapMs}},
      {"command 1 C1",
       {QByteArray::fromHex("B50108C1"
                            "0000803F"
                            "02004040"
                            "0B")},
       {0}},
      {"missing 1 2",
       {QByteArray::fromHex("B5010881"
                            "0000803F"
                            "02FFFFFF"
                            "48")},
       {0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(simulator.execute(QString::fromLatin1(c.command)), "ok") << c.command;
    const std::vector<Reply> replies = ask();
    EXPECT_EQ(payloads(replies), c.bytes) << c.command;
    EXPECT_EQ(delays(replies), c.delays) << c.command;
    // Each case ends with "normal 1" and "present 1 2", so the next case starts from those
    // settings.
    EXPECT_EQ(simulator.execute(QStringLiteral("normal 1")), "ok");
    EXPECT_EQ(simulator.execute(QStringLiteral("present 1 2")), "ok");
  }
}

TEST_F(GaugeSimulatorTest, FaultWithACountLastsThatManyAnswers) {
  // A trailing count limits the fault to that many requests; the third request is answered again.
  ASSERT_EQ(simulator.execute(QStringLiteral("silent 1 2")), "ok");
  EXPECT_TRUE(ask().empty());
  EXPECT_TRUE(ask().empty());
  EXPECT_THAT(payloads(ask()), ::testing::ElementsAre(kAnswer));
}

TEST_F(GaugeSimulatorTest, RampAndSineMoveTheValues) {
  // The ramp starts at 10 and rises 0.5 with each answer, so three asks give 10, 10.5 and 11.
  ASSERT_EQ(simulator.execute(QStringLiteral("device 1 ramp 10 0.5")), "ok");
  std::vector<float> values;
  for (int i = 0; i < 3; ++i)
    values.push_back(DecodeValue(reinterpret_cast<const std::uint8_t*>(ask()[0].bytes.constData()) + 5));
  EXPECT_THAT(values, ::testing::ElementsAre(10.0f, 10.5f, 11.0f));

  // Centred on 10 with a swing of 4 and a 60 s period: a quarter period (15 s) gives 14, three
  // quarters (45 s) gives 6.
  ASSERT_EQ(simulator.execute(QStringLiteral("device 1 sine 10 4 60")), "ok");
  auto valueAt = [&](double seconds) {
    return DecodeValue(reinterpret_cast<const std::uint8_t*>(ask(kRequest, seconds)[0].bytes.constData()) + 5);
  };
  EXPECT_FLOAT_EQ(valueAt(0), 10.0f);
  EXPECT_NEAR(valueAt(15), 14.0f, 0.01);
  EXPECT_NEAR(valueAt(45), 6.0f, 0.01);
}

TEST_F(GaugeSimulatorTest, RejectsMalformedCommands) {
  // Covers missing arguments, unknown words, out-of-range addresses or counts, and bad hex.
  for (const char* line : {"", "bogus 1", "silent", "silent 300", "silent 9", "late 1", "late 1 x", "split 1 0",
                           "silent 1 0", "silent 1 2 3", "command 1 G1", "device 1 sine 1 2", "device 1 ramp",
                           "device 1 cube 3", "missing 1 256", "prefix 1", "prefix 1 B5F", "prefix 1 XY"}) {
    EXPECT_TRUE(simulator.execute(QString::fromLatin1(line)).startsWith(QStringLiteral("error: "))) << line;
  }
  // After every rejected command the gauge still gives its normal answer, so a rejected command
  // leaves the simulator unchanged.
  EXPECT_THAT(payloads(ask()), ::testing::ElementsAre(kAnswer));
}

}  // namespace
}  // namespace kvel::sim
