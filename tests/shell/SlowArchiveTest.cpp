#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/Main.h"
#include "app/Settings.h"
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveWriter.h"
#include "archive/FirebirdDatabase.h"
#include "archive/SqlText.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/Timer.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/simulator/RequestTimes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

constexpr float kPollSeconds = 0.1f;
constexpr int kArchivePeriodMs = 1000;
constexpr int kHoldMs = 6000;
// Far above a tick and far below the hold: a loaded machine under a sanitizer stays under it,
// a cycle that waited on the main thread does not.
constexpr double kLargestGapMs = 1000.0;

// Another attachment, on a thread of its own, holds uncommitted rows with every key one ID's
// cycles can take during the hold, then rolls them back: a cycle that writes that ID waits for
// the lock meanwhile.
class HeldKeys {
 public:
  HeldKeys(const QString& archive, const QString& id, int holdMs)
      : m_thread([=, this] { hold(archive, id, holdMs); }) {}
  ~HeldKeys() { m_thread.join(); }

  double heldAtMs() const { return m_heldAtMs; }
  double releasedAtMs() const { return m_releasedAtMs; }
  bool failed() const { return m_failed; }

 private:
  void hold(const QString& archive, const QString& id, int holdMs) {
    try {
      FirebirdDatabase other;
      other.attach(archive, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
      other.start(Transaction::TW);
      // Keys from a moment ahead, inserted faster than time passes, so that no cycle commits
      // one of them first.
      const QDateTime from = QDateTime::currentDateTime().addMSecs(kLeadMs);
      other.execute(Transaction::TW, "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (:i < " +
                                         QByteArray::number(holdMs + 2 * kLeadMs) +
                                         ") DO BEGIN INSERT INTO VALS VALUES ('" + id.toLatin1() +
                                         "', DATEADD(MILLISECOND, :i, TIMESTAMP '" + FormatDbTime(from).toLatin1() +
                                         "'), 0); i = :i + 1; END END");
      m_heldAtMs = sim::monotonicMsecs();
      while (sim::monotonicMsecs() < m_heldAtMs + holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      m_releasedAtMs = sim::monotonicMsecs();
      other.rollback(Transaction::TW);
    } catch (const DatabaseError& error) {
      ADD_FAILURE() << error.what();
      m_failed = true;
    }
  }

  static constexpr int kLeadMs = 500;
  std::atomic<double> m_heldAtMs{0.0};
  std::atomic<double> m_releasedAtMs{0.0};
  std::atomic<bool> m_failed{false};
  std::thread m_thread;
};

// The demo configuration, polled every tenth of a second.
QString writeFastConfiguration(const TempFolder& folder, ScriptedOperator& op, const QString& linePath) {
  IniFile settings(folder.file(QStringLiteral("kvel.ini")), op);
  const QString path = prepareDemo(settings, folder.path(), linePath);
  settings.writeInteger(ini::General, ini::DbPeriod, kArchivePeriodMs);
  if (path.isEmpty() || !setFirstPointPollPeriod(path, kPollSeconds)) return {};
  return path;
}

// One key per row, so that a row of another transaction makes the cycle's insert wait.
void createKeyedArchive(const QString& path) {
  createArchive(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  FirebirdDatabase database;
  database.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "ALTER TABLE VALS ADD CONSTRAINT VALS_KEY UNIQUE (ID, DT)");
  database.commit(Transaction::TW);
  database.detach();
}

QString firstWatchedId(const Configuration& configuration) {
  QString id;
  forEachWatched(configuration, [&](const ConnectionPoint& point, const Device& device, int code) {
    if (id.isEmpty()) id = archiveId(point.number, device.number, code);
  });
  return id;
}

// The server's own main thread, timers and writer on a real line and a real archive; the gaps
// are the line's, as the simulator saw the requests come.
TEST(SlowArchive, PollTicksKeepTheirPeriodWhileAnotherAttachmentHoldsWhatTheCycleWrites) {
  TempFolder folder;
  ScriptedOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  const QString requests = folder.file(QStringLiteral("requests.txt"));
  SimulatorProcess simulator({QStringLiteral("--record"), requests, QStringLiteral("--device"),
                              QStringLiteral("1 const 5"), QStringLiteral("--device"), QStringLiteral("2 const 7"),
                              QStringLiteral("--device"), QStringLiteral("3 const 9")});
  ASSERT_FALSE(simulator.path().isEmpty());
  ASSERT_FALSE(writeFastConfiguration(folder, op, simulator.path()).isEmpty());
  const QString archive = folder.file(QStringLiteral("data.fdb"));
  createKeyedArchive(archive);
  TMainForm form(
      ProgramEnvironment{folder.file(QStringLiteral("kvel")), folder.path(), {}, op, clock, timers, nullptr, {}, 0});
  ASSERT_TRUE(waitUntil([&] { return form.archive().dbConnected(); }));
  ASSERT_TRUE(waitUntil([&] { return sim::readRequests(requests).size() > 20; }));
  std::size_t watched = 0;
  forEachWatched(form.configuration(), [&](const ConnectionPoint&, const Device&, int) { ++watched; });

  std::int64_t waitingAtRelease = 0;
  double heldAtMs = 0.0;
  double releasedAtMs = 0.0;
  {
    HeldKeys hold(archive, firstWatchedId(form.configuration()), kHoldMs);
    ASSERT_TRUE(waitUntil([&] { return hold.heldAtMs() > 0.0 || hold.failed(); }));
    ASSERT_FALSE(hold.failed());
    ASSERT_TRUE(waitUntil([&] { return sim::monotonicMsecs() > hold.heldAtMs() + kHoldMs - 200; }, 2 * kHoldMs));
    waitingAtRelease = form.archive().waitingRows();
    ASSERT_TRUE(waitUntil([&] { return hold.releasedAtMs() > 0.0; }, 2 * kHoldMs));
    heldAtMs = hold.heldAtMs();
    releasedAtMs = hold.releasedAtMs();
  }
  EXPECT_GE(waitingAtRelease, static_cast<std::int64_t>(2 * watched)) << "the hold kept the writer waiting";
  const sim::GapSummary gaps = sim::summarizeGaps(sim::readRequests(requests), heldAtMs, releasedAtMs);
  EXPECT_GE(gaps.requests, static_cast<std::size_t>(kHoldMs / 1000 * 5));
  EXPECT_LT(gaps.maxMs, kLargestGapMs) << "p99 " << gaps.p99Ms;
  EXPECT_TRUE(waitUntil([&] { return form.archive().waitingRows() == 0; }));
}

}  // namespace
}  // namespace kvel::test
