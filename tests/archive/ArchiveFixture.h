#pragma once

#include "archive/ArchiveWriter.h"
#include "archive/FirebirdDatabase.h"
#include "config/Configuration.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kvel::test {

// A fresh archive file in a temporary folder and an archive writer for it, with its spool in
// the same folder and a short retry interval.
class ArchiveFixture : public ::testing::Test {
 protected:
  static constexpr int kRetryMs = 200;

  ArchiveFixture();
  ~ArchiveFixture() override;

  QString archivePath() const { return m_folder.file(QStringLiteral("data.fdb")); }
  QString spoolFolder() const { return m_folder.file(QStringLiteral("spool")); }
  ArchiveSettings settingsFor(std::int64_t periodMs = 5000, int depth = 0) const;
  // Connects with these settings and waits for the attempt.
  void connectArchive(std::int64_t periodMs = 5000, int depth = 0);
  // A device on a point, watching the given codes; returns it for its values.
  Device& watch(int point, std::initializer_list<int> codes);
  // Waits for the writer to be done with what it was given, and runs the handlers it posted.
  void settle();
  // Runs the main thread's events until the condition holds; false after 30 s.
  static bool waitFor(const std::function<bool()>& condition);
  // The rows of one ID ordered by time, read through a connection of their own.
  std::vector<ArchiveSample> rowsOf(const QString& id);
  int rowCount();
  // Runs statement texts through a connection of its own, committed.
  void run(const QStringList& statements);

  TempFolder m_folder;
  std::unique_ptr<Configuration> m_configuration = std::make_unique<Configuration>();
  ManualClock m_clock;
  RecordingLog m_log;
  QStringList m_hints;
  ArchiveWriter m_archive{*m_configuration, m_clock, m_log};
};

}  // namespace kvel::test
