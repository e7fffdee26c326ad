// node-opcua's client reads an item's history through the endpoint from a real archive file,
// and what it gets is checked against the rows isql-fb reads from the same file.
#include "FakeItemServer.h"

#include "archive/ArchiveCreation.h"
#include "archive/ArchiveHistoryReader.h"
#include "archive/FirebirdDatabase.h"
#include "archive/SqlText.h"
#include "config/Configuration.h"
#include "config/Limits.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>


namespace kvel {
namespace {

const std::vector<QString> kItemIds = {
    QStringLiteral("COM1(Котельная).ДУ(Уровнемер №1).Уровень"),
    QStringLiteral("COM1(Котельная).ДУ(Уровнемер №1).Температура"),
    QStringLiteral("COM1(Котельная).ДУ(Уровнемер №1).Давление"),
};
const QString kArchiveIds[] = {archiveId(0, 0, 1), archiveId(0, 0, 2), archiveId(0, 0, 3)};
constexpr int kStepMs = 5000;
constexpr int kIntervalMs = 60000;
const QDateTime kStart(QDate(2011, 3, 29), QTime(8, 7, 6, 45));

// 30 rows of the first item 5 s apart, two of them without a value; three rows of the second
// item, none with a value; none of the third.
QStringList knownRows() {
  QStringList statements;
  for (int k = 0; k < 30; ++k) {
    const float value = k == 10 || k == 11 ? NoValue : static_cast<float>(k) * 1.5f - 7.3f;
    statements << insertStatement(kArchiveIds[0], kStart.addMSecs(qint64{k} * kStepMs), value);
  }
  for (int k = 0; k < 3; ++k) statements << insertStatement(kArchiveIds[1], kStart.addMSecs(qint64{k} * kStepMs), NoValue);
  return statements;
}

void fill(const QString& path, const QStringList& statements) {
  FirebirdDatabase database;
  database.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  database.start(FirebirdDatabase::Transaction::TW);
  for (const QString& statement : statements) database.execute(FirebirdDatabase::Transaction::TW, statement.toUtf8());
  database.commit(FirebirdDatabase::Transaction::TW);
}

// The rows of each ID as isql-fb in another process reads them: DT as wall-clock
// milliseconds turned into UTC here, V as printed.
std::map<QString, QJsonArray> isqlRows(const QString& path) {
  QProcess isql;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("FIREBIRD"), QCoreApplication::applicationDirPath() + QStringLiteral("/firebird"));
  isql.setProcessEnvironment(environment);
  isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                         QStringLiteral("-password"), QStringLiteral("vaultpass"), path});
  isql.write("SELECT ID, DATEDIFF(MILLISECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO DT) AS MS, V FROM VALS "
             "ORDER BY ID, DT;\n");
  isql.closeWriteChannel();
  isql.waitForFinished(60000);
  std::map<QString, QJsonArray> rows;
  const QRegularExpression line(QStringLiteral("^(\\w{6})\\s+(-?\\d+)(?:\\.0*)?\\s+(\\S+)\\s*$"), QRegularExpression::MultilineOption);
  for (auto match = line.globalMatch(QString::fromLocal8Bit(isql.readAllStandardOutput())); match.hasNext();) {
    const QRegularExpressionMatch row = match.next();
    const qint64 wallMs = row.captured(2).toLongLong();
    const QDateTime local(QDate(1970, 1, 1).addDays(wallMs / 86400000),
                          QTime::fromMSecsSinceStartOfDay(static_cast<int>(wallMs % 86400000)), Qt::LocalTime);
    rows[row.captured(1)].append(QJsonArray{double(local.toMSecsSinceEpoch()), row.captured(3).toDouble()});
  }
  return rows;
}

QString nodeOf(std::size_t item) { return QStringLiteral("ns=1;s=") + kItemIds[item]; }

TEST(OpcUaHistory, NodeOpcuaClientReadsRawAndProcessedHistory) {
  const QString missing = test::nodeClientMissing();
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
  test::TempFolder folder;
  const QString path = folder.file(QStringLiteral("data.fdb"));
  createArchive(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"), false);
  fill(path, knownRows());
  std::map<QString, QJsonArray> rows = isqlRows(path);
  ASSERT_EQ(rows[kArchiveIds[0]].size(), 30);
  ASSERT_EQ(rows[kArchiveIds[1]].size(), 3);

  test::FakeItemServer server(kItemIds);
  ArchiveHistoryReader reader;
  ArchiveSettings archive;
  archive.dbFileName = path;
  reader.setSettings(archive);
  ua::UaEndpointSettings settings;
  settings.port = 0;
  settings.history.archive = &reader;
  settings.history.archiveIdOfItem = [](std::uint32_t number) { return number < 3 ? kArchiveIds[number] : QString(); };
  SystemClock clock;
  test::ThreadRecordingLog log;
  ua::UaEndpoint endpoint(server, clock, log, settings);
  ASSERT_TRUE(endpoint.start());

  const QJsonObject expected{
      {"stepMs", kStepMs},
      {"intervalMs", kIntervalMs},
      {"maxContinuationPoints", double(settings.limits.maxContinuationPointsPerSession)},
      {"full", QJsonObject{{"node", nodeOf(0)}, {"rows", rows[kArchiveIds[0]]}}},
      {"bad", QJsonObject{{"node", nodeOf(1)}, {"rows", rows[kArchiveIds[1]]}}},
      {"empty", QJsonObject{{"node", nodeOf(2)}}},
  };
  const test::NodeClientRun run = test::runNodeClient(
      endpoint.endpointUrl(), QJsonDocument(expected).toJson(QJsonDocument::Compact),
      [&](const QString& what) {
        if (what == QLatin1String("remove")) {
          EXPECT_TRUE(QFile::remove(path));
        }
      },
      QStringLiteral("history.js"));
  endpoint.stop();
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.said, (QStringList{"remove", "ok"}));

  const QStringList reads = log.linesWith(QStringLiteral("чтение истории"));
  ASSERT_FALSE(reads.isEmpty());
  // One line a read: nodes, interval, rows, time.
  EXPECT_TRUE(reads.front().contains(QStringLiteral("узлов 1"))) << reads.front().toStdString();
  EXPECT_TRUE(reads.front().contains(QStringLiteral("строк 30"))) << reads.front().toStdString();
}

}  // namespace
}  // namespace kvel
