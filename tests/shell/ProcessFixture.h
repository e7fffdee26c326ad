#pragma once

#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace kvel::test {

inline constexpr int kProcessWaitMs = 30000;

// A loopback port nobody listens on at the moment of asking.
quint16 freePort();

// The program copied into a temporary folder of its own, so that its kvel.ini, log and lock
// files are the test's; started and ended by its own process id.
class ProcessFixture : public ::testing::Test {
 protected:
  TempFolder folder;
  TempFolder runtime;
  TempFolder dataHome;

  QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");

  // The probe of instanceRunning() looks where the program puts its lock.
  void SetUp() override;
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
  QString program() const { return folder.file(QStringLiteral("kvel")); }

  // Offscreen, with the test's runtime and data folders; extra overrides them.
  void prepare(QProcess& process, const QStringList& arguments, const QProcessEnvironment& extra = {}) const;
  // Runs to the end; the exit code, or -1 for a crash or a time-out.
  int run(const QStringList& arguments, QByteArray* output = nullptr, const QProcessEnvironment& extra = {}) const;
  // The running copy holds the single-instance lock.
  bool instanceRunning() const;
  void startServer(QProcess& process, const QStringList& arguments = {}, const QProcessEnvironment& extra = {});

  static bool waitFor(const std::function<bool()>& condition, int limitMs = kProcessWaitMs);
  // Sends the signal and waits for the end: the exit code, or -1 for a crash or a time-out.
  static int endWith(QProcess& process, int signal);
  static int terminate(QProcess& process);
  static int finish(QProcess& process);
};

}  // namespace kvel::test
