#pragma once

#include "archive/ArchiveDatabase.h"
#include "archive/FirebirdDatabase.h"
#include "config/Configuration.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvel::test {

// A fresh archive file in a temporary folder and an archive connected to it.
class ArchiveFixture : public ::testing::Test {
 protected:
  ArchiveFixture();

  QString archivePath() const { return m_folder.file(QStringLiteral("data.fdb")); }
  void connectArchive(std::int64_t periodMs = 5000, int depth = 0);
  // A device on a point, watching the given codes; returns it for its values.
  Device& watch(int point, std::initializer_list<int> codes);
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
  ArchiveDatabase m_archive{*m_configuration, m_clock, m_log};
};

}  // namespace kvel::test
