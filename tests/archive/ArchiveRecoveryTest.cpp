#include "tests/archive/ArchiveFixture.h"

#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

class ArchiveRecovery : public ArchiveFixture {
 protected:
  ArchiveRecovery() {
    m_archive.setConnectionHandler([this](bool connected) { m_states.push_back(connected); });
  }
  // Replaces the archive by one whose table VALS is declared by the given text.
  void recreateWithTable(const QByteArray& tableDdl) {
    ASSERT_TRUE(QFile::remove(archivePath()));
    FirebirdDatabase database;
    database.create(archivePath(), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"), 8192);
    database.start(Transaction::TW);
    database.execute(Transaction::TW, tableDdl);
    database.commit(Transaction::TW);
  }
  void tick() {
    m_clock.advance(5000);
    m_archive.DBWriteTimer();
  }

  std::vector<bool> m_states;
};

TEST_F(ArchiveRecovery, MissingArchiveAtStartIsSilentAndWritesNothing) {
  watch(0, {1});
  ASSERT_TRUE(QFile::rename(archivePath(), m_folder.file(QStringLiteral("elsewhere.fdb"))));
  connectArchive(0, 1);
  EXPECT_FALSE(m_archive.dbConnected());

  m_archive.DBWriteTimer();
  m_archive.DBEraseTimer();
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.0f);
  m_archive.endResponse();
  std::vector<ArchiveSample> rows;
  EXPECT_FALSE(m_archive.QuerySelect(QStringLiteral("SELECT * FROM VALS;"), rows));

  // Only a new Connect, from the settings command, tries again.
  ASSERT_TRUE(QFile::rename(m_folder.file(QStringLiteral("elsewhere.fdb")), archivePath()));
  tick();
  EXPECT_FALSE(m_archive.dbConnected());
  EXPECT_TRUE(m_hints.isEmpty());
  EXPECT_TRUE(m_log.lines.isEmpty());
  EXPECT_TRUE(m_states.empty());
  EXPECT_EQ(rowCount(), 0);
  connectArchive();
  EXPECT_TRUE(m_archive.dbConnected());

  // A server that does not answer: the same silence.
  ArchiveSettings remote = m_archive.settings();
  remote.dbFileName = QStringLiteral("localhost/1:") + archivePath();
  m_archive.setSettings(remote);
  m_archive.Connect();
  EXPECT_FALSE(m_archive.dbConnected());
  EXPECT_TRUE(m_hints.isEmpty());
}

struct Damage {
  const char* what;
  std::function<void(const QString& path, const QString& aside)> apply;
};

TEST_F(ArchiveRecovery, FileLostWhileRunningTurnsWritingOffUntilItIsBack) {
  const Damage damages[] = {
      {"removed", [](const QString& path, const QString& aside) { QFile::rename(path, aside); }},
      {"replaced by something unreadable",
       [](const QString& path, const QString& aside) {
         QFile::rename(path, aside);
         QFile garbage(path);
         garbage.open(QIODevice::WriteOnly);
         garbage.write(QByteArray(16384, '\x5A'));
       }},
  };
  watch(0, {1});
  const QString aside = m_folder.file(QStringLiteral("aside.fdb"));
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    connectArchive();
    m_archive.DBWriteTimer();
    const int before = rowCount();
    m_hints.clear();
    m_states.clear();

    damage.apply(archivePath(), aside);
    tick();
    EXPECT_FALSE(m_archive.dbConnected());
    ASSERT_EQ(m_hints.size(), 1);
    EXPECT_TRUE(m_hints[0].startsWith(QStringLiteral("Ошибка БД: "))) << m_hints[0].toStdString();
    EXPECT_EQ(m_log.lines.last(), m_hints[0]);
    tick();  // still gone: tried again, silently
    EXPECT_FALSE(m_archive.dbConnected());
    EXPECT_EQ(m_hints.size(), 1);

    QFile::remove(archivePath());
    ASSERT_TRUE(QFile::rename(aside, archivePath()));
    tick();
    EXPECT_TRUE(m_archive.dbConnected());
    EXPECT_EQ(rowCount(), before + 1);
    EXPECT_EQ(m_states, (std::vector<bool>{false, true}));
  }
}

TEST_F(ArchiveRecovery, FailedCycleRollsBackEverythingAndReconnectsAtTheNextTick) {
  recreateWithTable("CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION CHECK (V < 100))");
  for (int i = 0; i < 8; ++i) {
    Device& device = watch(0, {});
    device.paramMask = 0xFFFFFFFFu;
    for (int code = 0; code < 32; ++code) device.values[code] = static_cast<float>(code);
  }
  Device& last = watch(0, {0, 1});
  last.values[0] = 1.0f;
  last.values[1] = 500.0f;  // in the second block: the first has been executed already
  connectArchive();
  ASSERT_TRUE(m_archive.dbConnected());

  m_archive.DBWriteTimer();
  EXPECT_EQ(rowCount(), 0);
  EXPECT_FALSE(m_archive.dbConnected());
  ASSERT_EQ(m_hints.size(), 1);
  EXPECT_TRUE(m_hints[0].contains(QStringLiteral("CHECK"))) << m_hints[0].toStdString();
  EXPECT_FALSE(m_hints[0].contains(QStringLiteral("vaultpass")));

  last.values[1] = 50.0f;
  tick();
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(rowCount(), 8 * 32 + 2);
  EXPECT_EQ(m_states, (std::vector<bool>{true, false, true}));
}

TEST_F(ArchiveRecovery, FailedImmediateWritingDropsTheResponseAndGoesOn) {
  recreateWithTable("CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION CHECK (V < 100))");
  connectArchive(0);
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.0f);
  m_archive.writeValue(0, 0, 2, 500.0f);
  m_archive.writeValue(0, 0, 3, 3.0f);
  m_archive.endResponse();
  EXPECT_FALSE(m_archive.dbConnected());
  EXPECT_EQ(m_hints.size(), 1);
  EXPECT_EQ(rowCount(), 0);

  m_clock.advance(1000);  // too soon to try again
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.0f);
  m_archive.endResponse();
  EXPECT_FALSE(m_archive.dbConnected());

  m_clock.advance(5000);
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 2.0f);
  m_archive.endResponse();
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(rowCount(), 1);
}

TEST_F(ArchiveRecovery, TableOfAWrongShapeFailsEveryStatementWithTheLibraryText) {
  recreateWithTable("CREATE TABLE VALS (ID CHAR(6), V DOUBLE PRECISION)");
  watch(0, {1});
  connectArchive(5000, 1);
  m_archive.DBWriteTimer();
  EXPECT_FALSE(m_archive.dbConnected());
  ASSERT_EQ(m_hints.size(), 1);
  EXPECT_TRUE(m_hints[0].contains(QStringLiteral("Count of read-write columns does not equal count of values")))
      << m_hints[0].toStdString();

  m_clock.advance(5000);
  m_log.lines.clear();
  m_archive.DBEraseTimer();  // connects again, then the statement fails
  EXPECT_FALSE(m_archive.dbConnected());
  ASSERT_EQ(m_hints.size(), 2);
  EXPECT_TRUE(m_hints[1].contains(QStringLiteral("DT"))) << m_hints[1].toStdString();
  EXPECT_EQ(m_log.lines, (QStringList{QStringLiteral("Очистка БД"), QStringLiteral("Очистка БД завершена"), m_hints[1]}));
}

}  // namespace
}  // namespace kvel::test
