/*
 * Implements the archive test fixture. The constructor creates a fresh archive file and starts an
 * ArchiveWriter with its spool in the temporary folder, recording each status hint it sends. Tests
 * then connect the writer with settings built from a period and a depth, add watched devices to
 * the shared configuration, and wait for the writer with settle or waitFor. The helpers read and
 * write the archive through attachments of their own. Each one runs in a single transaction that
 * is committed, so it is separate from the writer's connection.
 */
#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveCreation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("vaultpass");
// 64 shifted left by 20 is 64 MB in bytes, the spool's size limit.
constexpr std::int64_t kSpoolLimitBytes = 64 << 20;

std::vector<ArchiveSample> selectAll(const QString& path, const QByteArray& sql) {
  FirebirdDatabase reader;
  reader.attach(path, kUser, kPassword);
  std::vector<ArchiveSample> rows;
  reader.start(Transaction::TR);
  reader.select(Transaction::TR, sql, rows);
  reader.commit(Transaction::TR);
  return rows;
}

}  // namespace

ArchiveFixture::ArchiveFixture() {
  createArchive(archivePath(), kUser, kPassword);
  // Hints are kept in order, so tests can check how often a failure was reported and what it said.
  m_archive.setStatusHintHandler([this](const QString& hint) { m_hints.append(hint); });
  m_archive.start(spoolFolder(), kSpoolLimitBytes, kRetryMs);
}

ArchiveFixture::~ArchiveFixture() { m_archive.stop(); }

ArchiveSettings ArchiveFixture::settingsFor(std::int64_t periodMs, int depth) const {
  ArchiveSettings settings;
  settings.dbFileName = archivePath();
  settings.dbUserName = kUser;
  settings.dbPassword = kPassword;
  settings.archivePeriodMs = periodMs;
  settings.archiveDepth = depth;
  return settings;
}

void ArchiveFixture::connectArchive(std::int64_t periodMs, int depth) {
  m_archive.setSettings(settingsFor(periodMs, depth));
  m_archive.Connect();
  settle();
}

Device& ArchiveFixture::watch(int point, std::initializer_list<int> codes) {
  while (m_configuration->pointCount <= point) m_configuration->appendPoint(u"Линия", QByteArray("ttyS0"), 1.0f, 1);
  std::uint32_t mask = 0;
  // Each code sets one bit, so {2, 3} gives 0b1100.
  for (int code : codes) mask |= 1u << code;
  ConnectionPoint& target = m_configuration->points[point];
  // Devices on a point get addresses 1, 2, 3 and so on, in the order they are watched.
  m_configuration->appendDevice(point, u"Tank", 0, static_cast<std::uint8_t>(target.deviceCount + 1), mask);
  Device& device = target.devices[target.deviceCount - 1];
  // Every value starts as NoValue, so only the values a test sets carry a number.
  for (float& value : device.values) value = NoValue;
  return device;
}

void ArchiveFixture::settle() {
  // The writer is waited for first, so the handlers it posted are already queued when the events
  // are processed.
  m_archive.waitUntilIdle();
  QCoreApplication::processEvents();
}

bool ArchiveFixture::waitFor(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(30000);
  // Checks every 10 ms, running events in between so that queued handlers update the state the
  // condition reads.
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  return true;
}

std::vector<ArchiveSample> ArchiveFixture::rowsOf(const QString& id) {
  // Ordered by DT, so expectEveryCycleOnce can compare the rows with cycle times by index.
  return selectAll(archivePath(), "SELECT DT, V FROM VALS WHERE ID = '" + id.toLatin1() + "' ORDER BY DT");
}

int ArchiveFixture::rowCount() { return static_cast<int>(selectAll(archivePath(), "SELECT DT, V FROM VALS").size()); }

void ArchiveFixture::run(const QStringList& statements) {
  FirebirdDatabase writer;
  writer.attach(archivePath(), kUser, kPassword);
  writer.start(Transaction::TW);
  for (const QString& statement : statements) writer.execute(Transaction::TW, statement.toUtf8());
  writer.commit(Transaction::TW);
}

}  // namespace kvel::test
