/*
 * Checks that an archive the program keeps writing can be read at the same time by a separate
 * isql-fb process, the way a report tool reads it. The isql helper runs isql-fb against
 * archivePath(), with FIREBIRD set to the program's own firebird folder. It feeds the tool SQL on
 * standard input and returns the merged output, and isqlCount pulls a row count out of that text.
 * The first test checks the outside count after immediate writes and after a periodic cycle. The
 * second rebuilds the archive with and without the (ID, DT) index and checks the plan and values
 * isql-fb reports against the archive's own rowsOf().
 */
#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveCreation.h"
#include "archive/TrendQuery.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace kvel::test {
namespace {

class ArchiveSharing : public ArchiveFixture {
 protected:
  // What a report tool sees: isql-fb in another process, with the program's Firebird folder.
  QString isql(const QByteArray& input) {
    QProcess isql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FIREBIRD"),
                       QCoreApplication::applicationDirPath() + QStringLiteral("/firebird"));
    isql.setProcessEnvironment(environment);
    // Merging stderr into stdout makes any error text come back as the result, so a failing
    // comparison prints what isql-fb said.
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                           QStringLiteral("-password"), QStringLiteral("vaultpass"), archivePath()});
    if (!isql.waitForStarted(30000)) return QStringLiteral("isql-fb did not start");
    isql.write(input);
    // Closing stdin lets isql-fb reach the end of its input and exit; otherwise the wait below
    // would run to its 60 s limit.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000)) {
      isql.kill();
      isql.waitForFinished();
      return QStringLiteral("isql-fb did not finish");
    }
    return QString::fromLocal8Bit(isql.readAll());
  }

  QString isqlCount() {
    const QString output = isql("SELECT COUNT(*) AS N FROM VALS;\n");
    // isql-fb prints the column heading, a row of '=' and then the value, so the first run of
    // digits after the '=' run is the count. If nothing matches, the whole output is returned and
    // shows up in the failed EXPECT_EQ.
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("=+\\s+(\\d+)")).match(output);
    return count.hasMatch() ? count.captured(1) : output;
  }
};

TEST_F(ArchiveSharing, AnotherProcessReadsTheArchiveWhileTheServerWrites) {
  watch(0, {1, 2});
  connectArchive(0);
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.0f);
  m_archive.endResponse();
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 2, 2.0f);
  m_archive.endResponse();
  settle();
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(isqlCount(), QStringLiteral("2"));

  // Switching to a 5000 ms period ends immediate writing, and the forced cycle then writes both
  // watched codes, so the count goes from 2 to 4.
  connectArchive(5000);
  m_archive.DBWriteTimer();
  settle();
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(isqlCount(), QStringLiteral("4"));
  EXPECT_TRUE(m_hints.isEmpty());
}

// A report tool looks a parameter up in VALS as it always did: the archive made now gives it the
// same rows as one made with the (ID, DT) index, read through the DT index, and one made with
// that index still reads through it.
TEST_F(ArchiveSharing, ReportToolsReadAParametersRowsWithOrWithoutTheIdIndex) {
  const struct {
    ValsIdIndex layout;
    const char* plan;
  } cases[] = {
      {ValsIdIndex::Without, "PLAN (VALS INDEX (VALS_DT))"},
      {ValsIdIndex::With, "PLAN (VALS INDEX (VALS_ID_DT))"},
  };
  watch(0, {1, 2, 9});
  Device& device = watch(1, {1, 2, 9});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    // The archive is closed before its file is removed and made again, so that each case reads an
    // archive built with only its own index layout.
    m_archive.Disconnect();
    settle();
    QFile::remove(archivePath());
    createArchive(archivePath(), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"), true, c.layout);
    m_clock.set(QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)));
    connectArchive();
    // Three cycles 5 s apart write 0.5, 1.5 and 2.5 for code 2.
    for (int cycle = 0; cycle < 3; ++cycle) {
      device.values[2] = static_cast<float>(cycle) + 0.5f;
      m_archive.DBWriteTimer();
      m_clock.advance(5000);
    }
    settle();
    ASSERT_TRUE(m_archive.dbConnected());

    const QString id = archiveId(m_configuration->points[1].number, device.number, 2);
    const QString query =
        trendSelectText(QStringLiteral("2011.3.28 12:0:0.000"), QStringLiteral("2011.3.29 12:0:0.000"), id);
    // With PLANONLY, isql-fb prints the plan it would use and does not run the query.
    const QString plan = isql("SET PLANONLY ON;\n" + query.toLatin1() + "\n");
    EXPECT_TRUE(plan.contains(QLatin1StringView(c.plan))) << plan.toStdString();

    QStringList expected;
    for (const ArchiveSample& row : rowsOf(id)) expected << QString::number(row.value);
    EXPECT_EQ(expected, (QStringList{QStringLiteral("0.5"), QStringLiteral("1.5"), QStringLiteral("2.5")}));
    QStringList seen;
    // SET LIST ON prints each column on its own line as name and value, so this picks the V
    // column's values.
    const QRegularExpression value(QStringLiteral("^V\\s+(\\S+)$"), QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : value.globalMatch(isql("SET LIST ON;\n" + query.toLatin1() + "\n")))
      seen << QString::number(match.captured(1).toDouble());
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace kvel::test
