#include "acquisition/PollScheduler.h"
#include "config/Configuration.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/SimulatorProcess.h"

#include <QFile>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>

namespace kvel {
namespace {

using ::testing::Each;

constexpr int kWaitMs = 20000;

// The gauges at addresses 1, 2 and 3 of one line, served by the simulator on a
// pseudo-terminal reached through a link (so a restarted simulator is the same port);
// polling runs on a hand-driven clock, one second a tick, through a real serial port.
class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() {
    configuration->appendPoint(u"line", m_link.toLocal8Bit(), 1.0f, 1);
    for (std::uint8_t address : {1, 2, 3}) configuration->appendDevice(0, u"gauge", 0, address, 0b101);
  }
  ~EndToEndTest() override {
    scheduler.StopPolling();
    simulator.reset();
    QFile::remove(m_link);
  }

  std::unique_ptr<test::SimulatorProcess> startSimulator(const QStringList& commands) {
    QStringList arguments{QStringLiteral("--link"), m_link};
    for (const char* device : {"1 const 1", "2 const 10", "3 const 20"})
      arguments << QStringLiteral("--device") << QString::fromLatin1(device);
    for (const QString& command : commands) arguments << QStringLiteral("--do") << command;
    auto process = std::make_unique<test::SimulatorProcess>(arguments);
    EXPECT_FALSE(process->path().isEmpty());
    return process;
  }

  int frames() const { return log.countStartingWith(QStringLiteral("Пакет ")); }
  Device& gauge(int index) { return configuration->points[0].devices[index]; }

  // One poll tick; waits for the answer when the polled gauge is expected to send one.
  void tick(bool answerExpected, int milliseconds = 1000) {
    const int before = frames();
    clock.advance(milliseconds);
    if (answerExpected) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return frames() > before; }, kWaitMs)) << "no answer";
    }
  }

  QString m_link = QStringLiteral("/tmp/kvel%1").arg(::getpid());
  test::ManualClock clock;
  std::unique_ptr<Configuration> configuration = std::make_unique<Configuration>();
  test::RecordingLog log;
  SerialPortTable ports =
      CreateSerialPorts({{m_link, m_link}}, [this](SerialLine& port, int count) { scheduler.PortRxChar(port, count); });
  PollScheduler scheduler{*configuration, ports, clock, clock, log, nullptr, [](bool) {}};
  std::unique_ptr<test::SimulatorProcess> simulator;
};

TEST_F(EndToEndTest, ValuesQualitiesAndMissesFollowTheLine) {
  // Gauge 2 never answers; gauge 3's first answer is corrupt; gauge 1's first answer comes
  // in pieces.
  simulator = startSimulator({QStringLiteral("silent 2"), QStringLiteral("badsum 3 1"), QStringLiteral("split 1 5 1")});
  scheduler.StartPolling();
  tick(true, kRequestPauseMs);
  EXPECT_EQ(gauge(0).values[0], 1.0f);
  EXPECT_EQ(gauge(0).values[2], 3.0f);
  EXPECT_EQ(gauge(0).qualities[2], QualityGood);
  EXPECT_GE(log.countStartingWith(QStringLiteral("Считано из порта ")), 3);

  tick(false);
  tick(true);  // the corrupt frame
  EXPECT_EQ(gauge(2).answered, 0);
  EXPECT_THAT(gauge(2).values, Each(NoValue));
  EXPECT_EQ(gauge(2).missCount, 1);

  for (int round = 0; round < 3; ++round) {
    tick(true);
    tick(false);
    tick(true);
  }
  EXPECT_EQ(gauge(0).missCount, 0);
  EXPECT_EQ(gauge(2).missCount, 0);
  EXPECT_EQ(gauge(2).values[2], 22.0f);
  EXPECT_EQ(gauge(2).qualities[0], QualityGood);
  EXPECT_EQ(gauge(1).missCount, 4);
  EXPECT_THAT(gauge(1).qualities, Each(QualityNotConnected));
  EXPECT_THAT(gauge(1).values, Each(NoValue));

  // Gauge 1 falls silent: good for three more polls, not responding at the fourth.
  ASSERT_EQ(simulator->command(QStringLiteral("silent 1")), "ok");
  for (int round = 0; round < 3; ++round) {
    tick(false);
    tick(false);
    tick(true);
  }
  EXPECT_EQ(gauge(0).missCount, 3);
  EXPECT_EQ(gauge(0).qualities[0], QualityGood);
  tick(false);
  EXPECT_THAT(gauge(0).qualities, Each(QualityNotResponding));
  EXPECT_EQ(gauge(0).values[0], 1.0f);

  ASSERT_EQ(simulator->command(QStringLiteral("normal 1")), "ok");
  tick(false);
  tick(true);
  tick(true);
  EXPECT_EQ(gauge(0).qualities[0], QualityGood);
  EXPECT_EQ(gauge(0).missCount, 0);
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Записано в порт %1: B5 01 02 2F 00 02 34 ").arg(m_link)), 9);

  // 25 requests; gauge 1 answered 5 of its 9, gauge 3 7 of its 8 (its first was corrupt, all
  // 13 bytes of it discarded), gauge 2 none.
  const LineDiagnostics seen = scheduler.diagnostics().diagnostics(0).value();
  EXPECT_EQ(seen.requestsSent, 25u);
  EXPECT_EQ(seen.answersAccepted, 12u);
  EXPECT_EQ(seen.checksumDrops, 1u);
  EXPECT_EQ(seen.garbageBytes, 13u);
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Неверная контрольная сумма пакета из порта %1: ").arg(m_link)), 1);
}

TEST_F(EndToEndTest, AStrayFrameStartBeforeEveryTenthAnswerCostsNoAnswer) {
  // B5 01 F4 announces 244 data bytes; the requests here can bring back 8.
  configuration->points[0].pollPeriod = 0.1f;
  simulator = startSimulator({});
  const auto accepted = [&] { return scheduler.diagnostics().diagnostics(0)->answersAccepted; };
  scheduler.StartPolling();
  clock.advance(kRequestPauseMs);
  constexpr int kAnswers = 100;
  for (int answer = 0; answer < kAnswers; ++answer) {
    const std::uint64_t before = accepted();
    if (answer > 0) {
      // Gauges are polled in turn, address 1 first.
      const int address = answer % 3 + 1;
      if (answer % 10 == 0) {
        ASSERT_EQ(simulator->command(QStringLiteral("prefix %1 B501F4 1").arg(address)), "ok");
      }
      clock.advance(100);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted() > before; }, 5000))
        << "answer " << answer << " lost or held back";
  }
  const LineDiagnostics seen = scheduler.diagnostics().diagnostics(0).value();
  EXPECT_EQ(seen.answersAccepted, std::uint64_t{kAnswers});
  EXPECT_EQ(seen.checksumDrops, 0u);
  EXPECT_EQ(seen.garbageBytes, 3u * ((kAnswers - 1) / 10));
}

TEST_F(EndToEndTest, PollingRecoversByItselfWhenTheLineComesBack) {
  simulator = startSimulator({});
  scheduler.StartPolling();
  tick(true, kRequestPauseMs);
  ASSERT_TRUE(ports[0]->Connected());

  // The adapter is unplugged: its device node goes too (and its pseudo-terminal number may
  // soon serve another program).
  simulator->stop();
  QFile::remove(m_link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ports[0]->Connected(); }, kWaitMs));
  for (int i = 0; i < 12; ++i) tick(false);
  EXPECT_FALSE(ports[0]->Connected());
  EXPECT_EQ(log.count(QStringLiteral("Порт %1 не открывается: No such file or directory").arg(m_link)), 1);
  EXPECT_EQ(scheduler.diagnostics().diagnostics(0)->openFailures, 12u);
  EXPECT_THAT(gauge(0).qualities, Each(QualityNotResponding));
  EXPECT_THAT(gauge(1).qualities, Each(QualityNotConnected));

  simulator = startSimulator({});
  tick(true);
  tick(true);
  tick(true);
  EXPECT_TRUE(ports[0]->Connected());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gauge(i).qualities[0], QualityGood) << i;
    EXPECT_EQ(gauge(i).missCount, 0) << i;
  }
}

}  // namespace
}  // namespace kvel
