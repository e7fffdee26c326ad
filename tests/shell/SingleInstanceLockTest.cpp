/*
 * Checks a named lock kept as a file in the runtime folder. The fixture points XDG_RUNTIME_DIR at
 * a fresh temporary folder for each test and restores the earlier value afterwards, so the lock
 * file's path can be predicted.
 */
#include "app/SingleInstanceLock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace kvel {
namespace {

class SingleInstanceLockTest : public ::testing::Test {
 protected:
  test::TempFolder runtime;
  // This is read when the fixture is built, before SetUp changes the variable, so TearDown puts
  // back the value the process started with.
  QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");

  void SetUp() override { qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit()); }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
};

TEST_F(SingleInstanceLockTest, OneHolderAtATimeUntilReleased) {
  SingleInstanceLock first(QStringLiteral("GQOW_LV_fftjewlsne07286"));
  SingleInstanceLock second(QStringLiteral("GQOW_LV_fftjewlsne07286"));
  EXPECT_EQ(first.path(), runtime.file(QStringLiteral("GQOW_LV_fftjewlsne07286.lock")));
  ASSERT_EQ(first.acquire(), SingleInstanceLock::Result::Acquired);
  EXPECT_EQ(second.acquire(), SingleInstanceLock::Result::HeldElsewhere);
  first.release();
  // A second release of a lock already released must do no harm: the other holder's next acquire
  // still succeeds.
  first.release();
  EXPECT_EQ(second.acquire(), SingleInstanceLock::Result::Acquired);
}

TEST_F(SingleInstanceLockTest, UnusableFolderIsAFailureNotASecondCopy) {
  // Nothing creates this subfolder, so the lock cannot be placed there; acquire must report Failed
  // rather than HeldElsewhere.
  qputenv("XDG_RUNTIME_DIR", runtime.file(QStringLiteral("missing")).toLocal8Bit());
  SingleInstanceLock lock(QStringLiteral("GQOW_LV_fftjewlsne07286"));
  EXPECT_EQ(lock.acquire(), SingleInstanceLock::Result::Failed);
  EXPECT_FALSE(lock.isHeld());
}

}  // namespace
}  // namespace kvel
