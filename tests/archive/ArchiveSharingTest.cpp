#include "tests/archive/ArchiveFixture.h"

#include "archive/TrendQuery.h"

#include <QCoreApplication>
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
    environment.insert(QStringLiteral("FIREBIRD"), QCoreApplication::applicationDirPath() + QStringLiteral("/firebird"));
    isql.setProcessEnvironment(environment);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                           QStringLiteral("-password"), QStringLiteral("vaultpass"), archivePath()});
    if (!isql.waitForStarted(30000)) return QStringLiteral("isql-fb did not start");
    isql.write(input);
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

  connectArchive(5000);
  m_archive.DBWriteTimer();
  settle();
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(isqlCount(), QStringLiteral("4"));
  EXPECT_TRUE(m_hints.isEmpty());
}

// Once the server has written, a chart's query reads its one parameter through the (ID, DT)
// index, not every parameter's rows of the window through the DT index.
TEST_F(ArchiveSharing, ChartQueriesReadTheirParameterThroughItsIndex) {
  watch(0, {1, 2, 9});
  watch(1, {1, 2, 9});
  connectArchive();
  m_archive.DBWriteTimer();
  settle();
  const QString query = trendSelectText(QStringLiteral("2011.3.28 12:0:0.000"), QStringLiteral("2011.3.29 12:0:0.000"),
                                        archiveId(0, 0, 1));
  const QString plan = isql("SET PLANONLY ON;\n" + query.toLatin1() + "\n");
  EXPECT_TRUE(plan.contains(QStringLiteral("PLAN (VALS INDEX (VALS_ID_DT))"))) << plan.toStdString();
  EXPECT_TRUE(m_archive.dbConnected());
}

}  // namespace
}  // namespace kvel::test
