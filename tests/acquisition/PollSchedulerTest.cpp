/*
 * Drives the poll scheduler over in-memory lines and a hand-advanced clock. It checks how requests
 * are timed and rotated across a point's gauges, and how answers and silences turn into values,
 * qualities and miss counts. It also checks how open and write failures are logged and counted.
 * The fixture declares clock, configuration, log and the port table before the scheduler, so the
 * scheduler is built last and every reference it takes already exists. Each test calls
 * StartPolling, advances the clock to fire timers, reads back the written requests with
 * polledAddresses and feeds answers built by the simulator's encoder.
 */
#include "acquisition/PollScheduler.h"
#include "config/Configuration.h"
#include "core/DateTimeValue.h"
#include "core/Timer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryLine.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"
#include "tools/simulator/GaugeSimulator.h"
#include "tools/simulator/ResponseEncoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvel {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Not;

// PollIntervalMs widens the stored float to double, multiplies by 1000 and truncates. So 4.2f,
// stored as about 4.1999998, gives 4199.9998 and then 4199 rather than 4200.
TEST(PollIntervalTest, TruncatesTheStoredFloatTimesAThousandInDouble) {
  struct Case {
    float seconds;
    int milliseconds;
  };
  // Periods that give no positive millisecond count in int range come out as 0: below a
  // millisecond, zero, negative, 3.0e6 s (3.0e9 ms, above 2147483647), infinity and NaN. 2147483 s
  // still fits, as 2147483000.
  const Case cases[] = {
      {4.2f, 4199},
      {3.3f, 3299},
      {0.5f, 500},
      {10.0f, 10000},
      {0.0005f, 0},
      {0.0f, 0},
      {-1.0f, 0},
      {2147483.0f, 2147483000},
      {3.0e6f, 0},
      {std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PollIntervalMs(c.seconds), c.milliseconds) << c.seconds;
}

// Lines in memory on a hand-driven clock: point 0 on "line" with gauges at addresses 1, 2
// and 3, polled every second; the test plays the gauges, by hand or through the
// simulator's. Point 1 names a line that cannot be opened; point 2 names no line at all.
class PollSchedulerTest : public ::testing::Test {
 protected:
  PollSchedulerTest() {
    configuration->appendPoint(u"line", "line", 1.0f, 1);
    // Each gauge on point 0 has mask 0b101, which asks codes 0 and 2, the two codes every request
    // is checked for below.
    for (std::uint8_t address : {1, 2, 3}) configuration->appendDevice(0, u"gauge", 0, address, 0b101);
    configuration->appendPoint(u"absent", "COM3", 1.0f, 1);
    configuration->appendDevice(1, u"gauge", 0, 1, 0b1);
    configuration->appendPoint(u"unbound", "ttyUSB9", 1.0f, 1);
    configuration->appendDevice(2, u"gauge", 0, 1, 0b1);
    // Opening com3 fails with this text from the start, so the point naming COM3 stays closed
    // until a test clears it.
    absent().failOpens(QStringLiteral("No such file or directory"));
    // Every port hands its receive events to the scheduler; this is the only way bytes delivered
    // to a MemoryLine reach it.
    for (const auto& port : ports)
      port->SetOnRxChar([this](SerialLine& l, int count) { scheduler.PortRxChar(l, count); });
  }

  ConnectionPoint& point(int index) { return configuration->points[index]; }
  Device& device(int pointIndex, int index) { return point(pointIndex).devices[index]; }
  // The table order is com3, ttyS7, line, so index 0 is the port point 1 binds to and index 2 the
  // one point 0 polls.
  test::MemoryLine& absent() { return static_cast<test::MemoryLine&>(*ports[0]); }
  test::MemoryLine& line() { return static_cast<test::MemoryLine&>(*ports[2]); }
  LineDiagnostics diagnostics(int pointIndex) { return scheduler.diagnostics().diagnostics(pointIndex).value(); }

  // The addresses asked on the line since the last call, each request checked whole.
  std::vector<int> polledAddresses(test::MemoryLine& on) {
    std::vector<int> addresses;
    for (const QByteArray& frame : on.takeWritten()) {
      // Each request must be B5, the address, count 02 and command 2F, then codes 00 and 02 from
      // the mask, then one checksum byte: seven bytes in all.
      EXPECT_EQ(frame.left(4).toHex(), QByteArray("b5") + frame.mid(1, 1).toHex() + "022f");
      EXPECT_EQ(frame.mid(4, 2).toHex(), "0002");
      EXPECT_EQ(frame.size(), 7);
      addresses.push_back(static_cast<std::uint8_t>(frame[1]));
    }
    return addresses;
  }
  std::vector<int> polledAddresses() { return polledAddresses(line()); }

  void answer(std::uint8_t address, float value0, float value2) {
    line().deliver(sim::BuildResponse(address, 0x81, {{0, value0}, {2, value2}}));
  }

  std::vector<std::int16_t> qualities(int pointIndex, int deviceIndex) {
    const Device& d = device(pointIndex, deviceIndex);
    return {std::begin(d.qualities), std::end(d.qualities)};
  }

  test::ManualClock clock;
  std::unique_ptr<Configuration> configuration = std::make_unique<Configuration>();
  test::RecordingLog log;
  std::vector<bool> publication;
  // The ports are built after clock, which each MemoryLine takes, and before scheduler, which
  // takes the table by reference. Reordering these members would hand one of them an unconstructed
  // object.
  SerialPortTable ports = [this] {
    SerialPortTable made;
    for (const char* name : {"com3", "ttyS7", "line"})
      made.push_back(std::make_unique<test::MemoryLine>(QString::fromLatin1(name), clock));
    return made;
  }();
  // The same ManualClock fills both clock parameters. The last argument records each publication
  // switch, so tests can see StartPolling turn it on and StopPolling turn it off.
  PollScheduler scheduler{
      *configuration, ports, clock, clock, log, nullptr, [this](bool on) { publication.push_back(on); }};
};

TEST_F(PollSchedulerTest, StartResetsTheStoreBindsThePortsAndPollsRoundRobin) {
  Device& first = device(0, 0);
  first.values[5] = 3.0f;
  first.qualities[5] = QualityGood;
  first.answered = 1;
  first.missCount = 7;
  first.readTimes[5] = 40000.5;

  scheduler.StartPolling();
  // StartPolling clears values, qualities and answered, but keeps the miss count and read times
  // from before.
  EXPECT_THAT(first.values, Each(NoValue));
  EXPECT_THAT(first.qualities, Each(QualityNotConnected));
  EXPECT_EQ(first.answered, 0);
  EXPECT_EQ(first.missCount, 7);
  EXPECT_EQ(first.readTimes[5], 40000.5);
  EXPECT_THAT(publication, ElementsAre(true));

  // COM3 on point 1 binds to com3 regardless of case. ttyUSB9 matches no port, so point 2 stays
  // unbound and its timer disabled.
  EXPECT_EQ(point(0).port, ports[2].get());
  EXPECT_EQ(point(1).port, ports[0].get());  // COM3 binds to com3
  EXPECT_EQ(point(2).port, nullptr);
  EXPECT_TRUE(point(0).pollTimer->isEnabled());
  // 1.0f seconds becomes a 1000 ms timer.
  EXPECT_EQ(point(0).pollTimer->interval(), 1000);
  EXPECT_FALSE(point(2).pollTimer->isEnabled());

  // Nothing is written until kRequestPauseMs has passed since the start; the first request goes
  // out on its last millisecond.
  clock.advance(kRequestPauseMs - 1);
  EXPECT_TRUE(polledAddresses().empty());
  clock.advance(1);
  EXPECT_THAT(polledAddresses(), ElementsAre(1));
  // Each written request is logged with the port name and its bytes; the checksum here is
  // 01+02+2F+00+02 = 0x34.
  EXPECT_EQ(log.lines.last(), QStringLiteral("Записано в порт line: B5 01 02 2F 00 02 34 "));
  clock.advance(5000);
  // 5000 ms more gives one request a second, rotating through addresses 2, 3, 1, 2, 3.
  EXPECT_THAT(polledAddresses(), ElementsAre(2, 3, 1, 2, 3));
  // The first request after a start is not counted as a poll.
  EXPECT_EQ(first.missCount, 8);
  // Address 1 was asked twice but gains one miss, from its second request only. Address 2 was
  // asked twice and has two misses. Six requests were sent in all.
  EXPECT_EQ(device(0, 1).missCount, 2);
  EXPECT_EQ(diagnostics(0).requestsSent, 6u);
}

// The wall clock stepped an hour forward, then two back, while every gauge answers: no gauge
// is taken for silent, no request waits for the step to pass, and read times follow the
// wall clock.
TEST_F(PollSchedulerTest, AStepOfTheWallClockMarksNoGaugeSilentAndHoldsNoRequest) {
  scheduler.StartPolling();
  const auto second = [&] {
    clock.advance(1000);
    for (const int address : polledAddresses()) answer(static_cast<std::uint8_t>(address), 1.0f, 2.0f);
  };
  for (int s = 0; s < 6; ++s) second();
  // Steps of +1 h and then −2 h are set on the wall clock. In the six seconds after each step
  // there must still be one request a second, and every gauge must keep its two good codes.
  for (const std::int64_t stepMs : {std::int64_t{3600000}, std::int64_t{-7200000}}) {
    clock.set(clock.now().addMSecs(stepMs));
    const std::uint32_t sent = diagnostics(0).requestsSent;
    for (int s = 0; s < 6; ++s) {
      second();
      for (int d = 0; d < 3; ++d)
        EXPECT_THAT(qualities(0, d), AllOf(Contains(QualityGood).Times(2), Not(Contains(QualityNotResponding))))
            << "gauge " << d + 1 << " after a step of " << stepMs << " ms";
    }
    EXPECT_EQ(diagnostics(0).requestsSent, sent + 6) << stepMs;
    EXPECT_EQ(diagnostics(0).devicesNotAnswering, 0u) << stepMs;
    const double now = toDateTimeValue(clock.now());
    // Each gauge is asked every 3 s (three gauges, one request a second). So its read time, a
    // date-time value in days, lies within 3.1 s of the stepped wall clock.
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(now - device(0, d).readTimes[0], 0.0, 3.1 / 86400) << stepMs;
  }
}

TEST_F(PollSchedulerTest, QualitiesFollowTheAnswers) {
  scheduler.StartPolling();
  // The first request, to address 1, goes out after the pause, and answering it at once resets its
  // miss count.
  clock.advance(kRequestPauseMs);
  answer(1, 1.0f, 25.5f);
  EXPECT_EQ(device(0, 0).values[2], 25.5f);
  EXPECT_EQ(device(0, 0).qualities[2], QualityGood);
  EXPECT_EQ(device(0, 0).missCount, 0);

  // Device 1 answers at every poll of it; devices 2 and 3 never do.
  for (int round = 0; round < 3; ++round) {
    clock.advance(3000);
    answer(1, 2.0f + round, 25.5f);
    EXPECT_EQ(device(0, 0).missCount, 0);
  }
  EXPECT_EQ(device(0, 0).values[0], 4.0f);
  EXPECT_EQ(device(0, 0).qualities[0], QualityGood);
  EXPECT_EQ(device(0, 1).missCount, 3);
  EXPECT_THAT(qualities(0, 1), Each(QualityNotConnected));
  EXPECT_THAT(device(0, 1).values, Each(NoValue));

  // Silent from now on: three more polls keep the last values good, the fourth turns
  // every code bad before its request goes out.
  clock.advance(9000 + kRequestPauseMs);
  EXPECT_EQ(device(0, 0).missCount, 3);
  EXPECT_EQ(device(0, 0).qualities[0], QualityGood);
  // Drains the requests written so far, so the last one read below comes from the next 3000 ms.
  polledAddresses();
  clock.advance(3000);
  EXPECT_EQ(device(0, 0).missCount, 4);
  // The fourth miss marks every code not responding but keeps the last values, and the request to
  // address 1 is still written.
  EXPECT_THAT(qualities(0, 0), Each(QualityNotResponding));
  EXPECT_EQ(device(0, 0).values[0], 4.0f);
  EXPECT_EQ(device(0, 0).values[2], 25.5f);
  EXPECT_THAT(qualities(0, 1), Each(QualityNotConnected));
  EXPECT_EQ(polledAddresses().back(), 1);
  EXPECT_EQ(diagnostics(0).devicesNotAnswering, 3u);

  // Back: good again with the new values, other codes keep their bad quality.
  answer(1, 7.0f, 8.0f);
  EXPECT_EQ(device(0, 0).values[0], 7.0f);
  EXPECT_EQ(device(0, 0).qualities[0], QualityGood);
  // Code 1 is not in the mask, so the new answer leaves its not-responding quality as it was.
  EXPECT_EQ(device(0, 0).qualities[1], QualityNotResponding);
  // Five answers accepted: the first one, three in the loop and this one.
  EXPECT_EQ(diagnostics(0).answersAccepted, 5u);
}

TEST_F(PollSchedulerTest, AnAnswerLateForTheRequestBeforeIsTakenAStrayFrameStartIsNot) {
  // 0.1 s gives 100 ms ticks, so requests move on to the next address before the previous one is
  // answered.
  point(0).pollPeriod = 0.1f;
  device(0, 1).paramMask = 0xFFFFFFFFu;  // address 2 asks all 32 codes: 128 data bytes back
  scheduler.StartPolling();
  clock.advance(kRequestPauseMs + 200);
  EXPECT_EQ(line().takeWritten().size(), 3u);  // to 1, 2, then 3 while 2 has not answered
  std::vector<sim::ResponseEntry> all;
  for (std::uint8_t code = 0; code < 32; ++code) all.push_back({code, 40.0f + code});
  // The answer from address 2 arrives after the request to 3 was written, and it is still stored.
  line().deliver(sim::BuildResponse(2, 0x81, all));
  EXPECT_EQ(device(0, 1).values[31], 71.0f);
  // B5 01 F4 announces 244 data bytes, more than the 128 the request to 2 or the 8 the request to
  // 3 can bring. Only those three bytes count as garbage, and the answer from 3 behind them is
  // stored at once.
  line().deliver(QByteArray::fromHex("B501F4") + sim::BuildResponse(3, 0x81, {{0, 5.0f}, {2, 6.0f}}));
  EXPECT_EQ(device(0, 2).values[2], 6.0f) << "held back by a frame start no request can explain";
  EXPECT_EQ(diagnostics(0).garbageBytes, 3u);
}

TEST_F(PollSchedulerTest, AnswerWithAnotherCommandOnlyMarksTheDeviceAnswering) {
  scheduler.StartPolling();
  // Requests at the pause and every 1000 ms after go to 1, 2, 3, 1. The first is not counted, so
  // address 1 has one miss when the 2F answer arrives.
  clock.advance(3000 + kRequestPauseMs);
  // An answer with command 2F sets answered but stores no values and leaves the miss count as it
  // is.
  line().deliver(sim::BuildResponse(1, 0x2F, {{0, 1.0f}}));
  EXPECT_EQ(device(0, 0).answered, 1);
  EXPECT_THAT(device(0, 0).values, Each(NoValue));
  // Three more silent polls of address 1 take that untouched count from 1 to 4, so it turns not
  // responding as if nothing had answered.
  clock.advance(9000);
  EXPECT_EQ(device(0, 0).missCount, 4);
  EXPECT_THAT(qualities(0, 0), Each(QualityNotResponding));
}

TEST_F(PollSchedulerTest, LineThatCannotBeOpenedIsSaidOnceAndCountedAtEveryPoll) {
  scheduler.StartPolling();
  clock.advance(300 * 1000);
  EXPECT_FALSE(absent().Connected());
  // Misses keep counting at each poll but are held at 255.
  EXPECT_EQ(device(1, 0).missCount, 255);
  EXPECT_THAT(qualities(1, 0), Each(QualityNotConnected));
  EXPECT_THAT(device(1, 0).values, Each(NoValue));
  // Nothing is written to com3, and the open failure is logged once though it recurs at every
  // poll.
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Записано в порт com3")), 0);
  EXPECT_EQ(log.count(QStringLiteral("Порт com3 не открывается: No such file or directory")), 1);
  const LineDiagnostics seen = diagnostics(1);
  EXPECT_EQ(seen.openFailures, 301u);
  EXPECT_EQ(seen.requestsSent, 0u);
  EXPECT_EQ(seen.lastError, QStringLiteral("No such file or directory"));
  // Diagnostics keep the last error text and the clock time of the last failure. With no request
  // sent, there is no answer rate.
  EXPECT_EQ(seen.lastErrorTime, clock.now());
  EXPECT_EQ(seen.devicesNotAnswering, 1u);
  EXPECT_FALSE(seen.answerRatePercent.has_value());

  // Another failure is said again; once open, the next failure is news too.
  absent().failOpens(QStringLiteral("Permission denied"));
  clock.advance(2000);
  absent().failOpens({});
  clock.advance(1000);
  EXPECT_TRUE(absent().Connected());
  absent().SetConnected(false);
  absent().failOpens(QStringLiteral("Permission denied"));
  clock.advance(2000);
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Порт com3 не открывается: Permission denied")), 2);

  // The unbound point is never polled.
  EXPECT_EQ(device(2, 0).missCount, 0);
  EXPECT_EQ(diagnostics(2).requestsSent, 0u);
}

TEST_F(PollSchedulerTest, FailedWriteIsLoggedCountedAndTriedAgainAtTheNextTick) {
  scheduler.StartPolling();
  line().failWrites(QStringLiteral("Input/output error"));
  // Ticks at the pause and 1000 and 2000 ms after give three failed writes, each logged and
  // counted, and none counted as sent.
  clock.advance(2000 + kRequestPauseMs);
  EXPECT_EQ(log.count(QStringLiteral("Ошибка записи в порт line: Input/output error")), 3);
  EXPECT_EQ(diagnostics(0).writeFailures, 3u);
  EXPECT_EQ(diagnostics(0).requestsSent, 0u);
  EXPECT_EQ(diagnostics(0).lastError, QStringLiteral("Input/output error"));
  line().failWrites({});
  clock.advance(1000);
  // Once writes succeed, the next tick asks address 1 again, so failed writes did not move the
  // rotation on.
  EXPECT_THAT(polledAddresses(), ElementsAre(1));
}

TEST_F(PollSchedulerTest, StopCancelsThePendingWriteDestroysTimersAndClosesThePort) {
  scheduler.StartPolling();
  EXPECT_TRUE(line().Connected());
  // Stopping before the pause passes means the pending first request is never written.
  scheduler.StopPolling();
  clock.advance(5000);
  EXPECT_TRUE(polledAddresses().empty());
  EXPECT_FALSE(line().Connected());
  for (int i = 0; i < configuration->pointCount; ++i) EXPECT_EQ(point(i).pollTimer, nullptr);
  // The port binding survives the stop; only the timers are destroyed and the port closed.
  EXPECT_EQ(point(0).port, ports[2].get());
  EXPECT_THAT(publication, ElementsAre(true, false));

  scheduler.StartPolling();
  clock.advance(kRequestPauseMs);
  // A new start begins the rotation again at address 1, after the pause.
  EXPECT_THAT(polledAddresses(), ElementsAre(1));
}

TEST_F(PollSchedulerTest, PeriodBelowAMillisecondAsksDeviceZeroOnce) {
  // 0.0005 s truncates to 0 ms, and a 0 ms timer is left disabled. So in a whole minute only the
  // request after the start goes out, to the first device.
  point(0).pollPeriod = 0.0005f;
  scheduler.StartPolling();
  EXPECT_EQ(point(0).pollTimer->interval(), 0);
  EXPECT_FALSE(point(0).pollTimer->isEnabled());
  clock.advance(60000);
  EXPECT_THAT(polledAddresses(), ElementsAre(1));
}

TEST_F(PollSchedulerTest, TicksShorterThanThePauseMergeWithoutSkippingDevices) {
  // 5 ms ticks are shorter than kRequestPauseMs; the requests that do go out must still cycle 1,
  // 2, 3 in order.
  point(0).pollPeriod = 0.005f;
  scheduler.StartPolling();
  clock.advance(200);
  const std::vector<int> asked = polledAddresses();
  ASSERT_GE(asked.size(), 6u);
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], static_cast<int>(i % 3) + 1);
}

}  // namespace
}  // namespace kvel
