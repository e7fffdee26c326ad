#include "acquisition/PollScheduler.h"
#include "acquisition/Protocol.h"
#include "config/Configuration.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryLine.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"
#include "tools/simulator/GaugeSimulator.h"
#include "tools/simulator/ResponseEncoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kvel {
namespace {

using ::testing::Each;

// One line in memory answered by the simulator's gauges 1, 2 and 3 (values 10 + code,
// 20 + code, 30 + code) on a hand-driven clock; point 0 polls them every second.
class LineDiagnosticsTest : public ::testing::Test {
 protected:
  LineDiagnosticsTest() {
    configuration->appendPoint(u"line", "line", 1.0f, 1);
    for (std::uint8_t address : {1, 2, 3}) configuration->appendDevice(0, u"gauge", 0, address, 0b101);
    for (const char* gauge : {"device 1 const 10", "device 2 const 20", "device 3 const 30", "device 4 const 40"})
      EXPECT_EQ(gauges.execute(QString::fromLatin1(gauge)), "ok");
    line().answerWith(&gauges);
    ports.front()->SetOnRxChar([this](SerialLine& l, int count) { scheduler.PortRxChar(l, count); });
  }

  test::MemoryLine& line() { return static_cast<test::MemoryLine&>(*ports.front()); }
  Device& device(int pointIndex, int index) { return configuration->points[pointIndex].devices[index]; }
  LineDiagnostics diagnostics(int pointIndex = 0) { return scheduler.diagnostics().diagnostics(pointIndex).value(); }

  test::ManualClock clock;
  std::unique_ptr<Configuration> configuration = std::make_unique<Configuration>();
  test::RecordingLog log;
  sim::GaugeSimulator gauges;
  SerialPortTable ports = [this] {
    SerialPortTable made;
    made.push_back(std::make_unique<test::MemoryLine>(QStringLiteral("line"), clock));
    return made;
  }();
  PollScheduler scheduler{*configuration, ports, clock, clock, log, nullptr, [](bool) {}};
};

TEST_F(LineDiagnosticsTest, CountersFollowWhatTheGaugesDo) {
  // Seven requests: gauges 1, 2, 3, 1, 2, 3, 1; gauge 2 misbehaves at each of its two.
  struct Case {
    const char* command;
    std::uint64_t answers;
    std::uint64_t checksumDrops;
    std::uint64_t garbageBytes;
  };
  const Case cases[] = {
      {"normal 2", 7, 0, 0},  {"silent 2", 5, 0, 0},  {"badsum 2", 5, 2, 26},
      {"garbage 2", 7, 0, 6}, {"split 2 3", 7, 0, 0}, {"late 2 400", 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(gauges.execute(QStringLiteral("normal 2")), "ok");
    ASSERT_EQ(gauges.execute(QString::fromLatin1(c.command)), "ok");
    scheduler.StartPolling();
    clock.advance(6000 + 500);
    // The minute's rate is taken at the next tick, before its request.
    clock.advance(500);
    const LineDiagnostics seen = diagnostics();
    EXPECT_EQ(seen.requestsSent, 7u);
    EXPECT_EQ(seen.answersAccepted, c.answers);
    EXPECT_EQ(seen.checksumDrops, c.checksumDrops);
    EXPECT_EQ(seen.garbageBytes, c.garbageBytes);
    EXPECT_EQ(seen.writeFailures + seen.openFailures, 0u);
    ASSERT_TRUE(seen.answerRatePercent.has_value());
    EXPECT_DOUBLE_EQ(*seen.answerRatePercent, 100.0 * static_cast<double>(c.answers) / 7.0);
    EXPECT_EQ(device(0, 2).values[2], 32.0f);
    EXPECT_EQ(device(0, 1).values[2], c.answers == 7 ? 22.0f : NoValue);
    scheduler.StopPolling();
  }
}

TEST_F(LineDiagnosticsTest, ALineThatCannotBeOpenedHasNoAnswerShare) {
  scheduler.StartPolling();
  clock.advance(3000 + 500);
  ASSERT_EQ(diagnostics().answerRatePercent, 100.0);
  // The adapter goes away: its port is closed and opens no more.
  line().failOpens(QStringLiteral("No such file or directory"));
  line().SetConnected(false);
  clock.advance(1000);
  EXPECT_FALSE(diagnostics().answerRatePercent.has_value());
  line().failOpens({});
  clock.advance(1000);
  EXPECT_TRUE(diagnostics().answerRatePercent.has_value()) << "the minute counts again once the line is back";
}

TEST_F(LineDiagnosticsTest, WrongChecksumIsLoggedWithBothValues) {
  ASSERT_EQ(gauges.execute(QStringLiteral("badsum 1 1")), "ok");
  scheduler.StartPolling();
  clock.advance(kRequestPauseMs + 10);
  const QByteArray good = sim::BuildResponse(1, 0x81, {{0, 10.0f}, {2, 12.0f}});
  const auto computed = static_cast<std::uint8_t>(good.back());
  const auto received = static_cast<std::uint8_t>(computed + 1);
  const auto hex = [](std::uint8_t byte) {
    return QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
  };
  const QString expected = QStringLiteral("Неверная контрольная сумма пакета из порта line: получено %1, вычислено %2")
                               .arg(hex(received), hex(computed));
  EXPECT_EQ(log.count(expected), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(diagnostics().lastError, expected);
  EXPECT_EQ(diagnostics().lastErrorTime, clock.now().addMSecs(-9));
}

TEST_F(LineDiagnosticsTest, StrayStartWithALongLengthCostsAtMostOneAnswer) {
  for (float period : {1.0f, 0.05f}) {
    SCOPED_TRACE(period);
    configuration->points[0].pollPeriod = period;
    scheduler.StartPolling();
    // Just ahead of the first answer.
    clock.advance(kRequestPauseMs);
    line().deliver(QByteArray::fromHex("B501F4"));
    clock.advance(6000);
    const LineDiagnostics seen = diagnostics();
    EXPECT_GE(seen.answersAccepted + 1, seen.requestsSent);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(device(0, d).values[2], 12.0f + 10.0f * static_cast<float>(d)) << d;
    scheduler.StopPolling();
  }
}

TEST_F(LineDiagnosticsTest, TwoPointsOnOneLineTakeTurnsAndKeepTheirOwnAnswers) {
  // The second point asks gauge 4 and gauge 1, which the first point asks too.
  configuration->appendPoint(u"second", "LINE", 1.0f, 1);
  configuration->appendDevice(1, u"gauge", 0, 4, 0b101);
  configuration->appendDevice(1, u"gauge", 0, 1, 0b1);
  scheduler.StartPolling();
  clock.advance(4000 + 100);
  EXPECT_EQ(device(0, 0).values[2], 12.0f);
  EXPECT_EQ(device(0, 1).values[2], 22.0f);
  EXPECT_EQ(device(0, 2).values[2], 32.0f);
  EXPECT_EQ(device(1, 0).values[2], 42.0f);
  EXPECT_EQ(device(1, 1).values[0], 10.0f);
  EXPECT_EQ(diagnostics(0).requestsSent, 5u);
  EXPECT_EQ(diagnostics(1).requestsSent, 5u);
  EXPECT_EQ(diagnostics(0).answersAccepted, 5u);
  EXPECT_EQ(diagnostics(1).answersAccepted, 5u);

  // Gauge 3 falls silent: the second point waits for its turn, then asks anyway.
  ASSERT_EQ(gauges.execute(QStringLiteral("silent 3")), "ok");
  line().takeWritten();
  clock.advance(900 + kRequestPauseMs);  // the first point asks gauge 3
  EXPECT_EQ(line().takeWritten().size(), 1);
  clock.advance(kReplyTimeoutMs - 1);
  EXPECT_TRUE(line().takeWritten().isEmpty());
  clock.advance(2);
  EXPECT_EQ(line().takeWritten().size(), 1);
  EXPECT_EQ(diagnostics(1).answersAccepted, 6u);
}

TEST_F(LineDiagnosticsTest, DeviceNotReachedForLongerThanTheLimitIsMarkedLikeOneThatStoppedAnswering) {
  scheduler.setNoAnswerLimitMs(2500);
  scheduler.StartPolling();
  clock.advance(2000 + 100);  // every gauge has answered once
  EXPECT_THAT(device(0, 0).qualities[0], QualityGood);
  // The thread was held: no tick for 3 s, so no poll was missed, but nobody was asked.
  clock.hold(3000);
  scheduler.OnPollTimer(0);
  for (int d = 0; d < 3; ++d) EXPECT_THAT(device(0, d).qualities, Each(QualityNotResponding)) << d;
  EXPECT_EQ(diagnostics().devicesNotAnswering, 3u);
  EXPECT_EQ(device(0, 0).missCount, 1);
  // Its answer makes it good again, as after any silence.
  clock.advance(100);
  EXPECT_EQ(device(0, 0).qualities[0], QualityGood);
}

TEST_F(LineDiagnosticsTest, DefaultLimitIsSomeRoundRobinsOfThePoint) {
  ASSERT_EQ(gauges.execute(QStringLiteral("silent 3")), "ok");
  scheduler.StartPolling();
  clock.advance(2000 + 100);
  // Polled every 3 s, gauge 1 is not asked for longer than the limit in time if ticks stop.
  clock.hold(std::int64_t{kNoAnswerRounds} * 3 * 1000 - 2500);
  scheduler.OnPollTimer(0);
  EXPECT_EQ(device(0, 0).qualities[0], QualityGood);
  clock.hold(1000);
  scheduler.OnPollTimer(0);
  EXPECT_THAT(device(0, 0).qualities, Each(QualityNotResponding));
  EXPECT_EQ(device(0, 1).qualities[0], QualityGood);
  EXPECT_THAT(device(0, 2).qualities, Each(QualityNotConnected));
}

// The store's readers are told of answers and of qualities that turn, not of every tick that
// finds a device still silent: at full capacity that was a refresh of the whole store per tick.
TEST_F(LineDiagnosticsTest, ALongSilenceIsToldToTheStoresReadersOnce) {
  int told = 0;
  scheduler.setStoreChanged([&told] { ++told; });
  ASSERT_EQ(gauges.execute(QStringLiteral("silent 3")), "ok");
  scheduler.StartPolling();
  clock.advance(std::int64_t{kNoAnswerRounds} * 3 * 1000 * 2);  // past both limits
  ASSERT_THAT(device(0, 2).qualities, Each(QualityNotConnected));
  told = 0;
  clock.advance(30 * 1000);
  EXPECT_EQ(told, 20) << "the answers of gauges 1 and 2 only";
}

}  // namespace
}  // namespace kvel
