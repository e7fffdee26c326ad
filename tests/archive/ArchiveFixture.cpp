#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveCreation.h"

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("vaultpass");

}  // namespace

ArchiveFixture::ArchiveFixture() {
  createArchive(archivePath(), kUser, kPassword);
  m_archive.setStatusHintHandler([this](const QString& hint) { m_hints.append(hint); });
}

void ArchiveFixture::connectArchive(std::int64_t periodMs, int depth) {
  ArchiveSettings settings;
  settings.dbFileName = archivePath();
  settings.dbUserName = kUser;
  settings.dbPassword = kPassword;
  settings.archivePeriodMs = periodMs;
  settings.archiveDepth = depth;
  m_archive.setSettings(settings);
  m_archive.Connect();
}

Device& ArchiveFixture::watch(int point, std::initializer_list<int> codes) {
  while (m_configuration->pointCount <= point)
    m_configuration->appendPoint(u"Линия", QByteArray("ttyS0"), 1.0f, 1);
  std::uint32_t mask = 0;
  for (int code : codes) mask |= 1u << code;
  ConnectionPoint& target = m_configuration->points[point];
  m_configuration->appendDevice(point, u"Tank", 0, static_cast<std::uint8_t>(target.deviceCount + 1), mask);
  Device& device = target.devices[target.deviceCount - 1];
  for (float& value : device.values) value = NoValue;
  return device;
}

std::vector<ArchiveSample> ArchiveFixture::rowsOf(const QString& id) {
  FirebirdDatabase reader;
  reader.attach(archivePath(), kUser, kPassword);
  std::vector<ArchiveSample> rows;
  reader.start(Transaction::TR);
  reader.select(Transaction::TR, "SELECT DT, V FROM VALS WHERE ID = '" + id.toLatin1() + "' ORDER BY DT", rows);
  reader.commit(Transaction::TR);
  return rows;
}

int ArchiveFixture::rowCount() {
  FirebirdDatabase reader;
  reader.attach(archivePath(), kUser, kPassword);
  std::vector<ArchiveSample> rows;
  reader.start(Transaction::TR);
  reader.select(Transaction::TR, "SELECT DT, V FROM VALS", rows);
  reader.commit(Transaction::TR);
  return static_cast<int>(rows.size());
}

void ArchiveFixture::run(const QStringList& statements) {
  FirebirdDatabase writer;
  writer.attach(archivePath(), kUser, kPassword);
  writer.start(Transaction::TW);
  for (const QString& statement : statements) writer.execute(Transaction::TW, statement.toUtf8());
  writer.commit(Transaction::TW);
}

}  // namespace kvel::test
