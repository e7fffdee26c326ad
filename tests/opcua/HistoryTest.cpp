// node-opcua's client reads items' history through the endpoint from a real archive file,
// and what it gets is checked against the rows isql-fb reads from the same file: one item in
// every way a read can be asked, and a trend of a hundred items in one request.
#include "FakeItemServer.h"

#include "archive/ArchiveCreation.h"
#include "archive/ArchiveHistoryReader.h"
#include "archive/FirebirdDatabase.h"
#include "archive/SqlText.h"
#include "config/Configuration.h"
#include "config/Limits.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "opc/ua/history/UaHistoryRead.h"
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

#include <atomic>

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
  for (int k = 0; k < 3; ++k)
    statements << insertStatement(kArchiveIds[1], kStart.addMSecs(qint64{k} * kStepMs), NoValue);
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
  isql.write(
      "SELECT ID, DATEDIFF(MILLISECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO DT) AS MS, V FROM VALS "
      "ORDER BY ID, DT;\n");
  isql.closeWriteChannel();
  isql.waitForFinished(60000);
  std::map<QString, QJsonArray> rows;
  const QRegularExpression line(QStringLiteral("^(\\w{6})\\s+(-?\\d+)(?:\\.0*)?\\s+(\\S+)\\s*$"),
                                QRegularExpression::MultilineOption);
  for (auto match = line.globalMatch(QString::fromLocal8Bit(isql.readAllStandardOutput())); match.hasNext();) {
    const QRegularExpressionMatch row = match.next();
    const qint64 wallMs = row.captured(2).toLongLong();
    const QDateTime local(QDate(1970, 1, 1).addDays(wallMs / 86400000),
                          QTime::fromMSecsSinceStartOfDay(static_cast<int>(wallMs % 86400000)), Qt::LocalTime);
    rows[row.captured(1)].append(QJsonArray{double(local.toMSecsSinceEpoch()), row.captured(3).toDouble()});
  }
  return rows;
}

QString nodeOf(const QString& itemId) { return QStringLiteral("ns=1;s=") + itemId; }

// The system's time, moved on when the test says, so that points the client abandons grow old
// without the test waiting for them.
class MovableClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(utcMSecsSinceEpoch()); }
  qint64 utcMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch() + m_aheadMs; }
  void moveOn(qint64 milliseconds) { m_aheadMs += milliseconds; }

 private:
  std::atomic<qint64> m_aheadMs{0};
};

// The endpoint serving the history of the archive at `path`: item n is `itemIds[n]` with
// `archiveIds[n]`.
class HistoryEndpoint {
 public:
  HistoryEndpoint(const QString& path, const std::vector<QString>& itemIds, std::vector<QString> archiveIds,
                  const ua::UaServerLimits& limits)
      : m_items(itemIds), m_archiveIds(std::move(archiveIds)) {
    ArchiveSettings archive;
    archive.dbFileName = path;
    m_reader.setSettings(archive);
    m_settings.port = 0;
    m_settings.limits = limits;
    m_settings.history.archive = &m_reader;
    m_settings.history.archiveIdOfItem = [this](std::uint32_t number) {
      return number < m_archiveIds.size() ? m_archiveIds[number] : QString();
    };
    m_endpoint = std::make_unique<ua::UaEndpoint>(m_items, clock, log, m_settings);
  }
  ~HistoryEndpoint() { m_endpoint->stop(); }

  ua::UaEndpoint& endpoint() { return *m_endpoint; }
  const ua::UaServerLimits& limits() const { return m_settings.limits; }

  MovableClock clock;
  test::ThreadRecordingLog log;

 private:
  test::FakeItemServer m_items;
  std::vector<QString> m_archiveIds;
  ArchiveHistoryReader m_reader;
  ua::UaEndpointSettings m_settings;
  std::unique_ptr<ua::UaEndpoint> m_endpoint;
};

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

  ua::UaServerLimits limits;
  // The script takes every point there is, one request each.
  limits.maxHistoryContinuationPointsPerSession = 10;
  HistoryEndpoint history(path, kItemIds, {kArchiveIds[0], kArchiveIds[1], kArchiveIds[2]}, limits);
  ASSERT_TRUE(history.endpoint().start());

  const QJsonObject expected{
      {"stepMs", kStepMs},
      {"intervalMs", kIntervalMs},
      {"maxContinuationPoints", double(history.limits().maxHistoryContinuationPointsPerSession)},
      {"full", QJsonObject{{"node", nodeOf(kItemIds[0])}, {"rows", rows[kArchiveIds[0]]}}},
      {"bad", QJsonObject{{"node", nodeOf(kItemIds[1])}, {"rows", rows[kArchiveIds[1]]}}},
      {"empty", QJsonObject{{"node", nodeOf(kItemIds[2])}}},
  };
  const test::NodeClientRun run = test::runNodeClient(
      history.endpoint().endpointUrl(), QJsonDocument(expected).toJson(QJsonDocument::Compact),
      [&](const QString& what) {
        if (what == QLatin1String("remove")) {
          EXPECT_TRUE(QFile::remove(path));
        }
      },
      QStringLiteral("history.js"));
  history.endpoint().stop();
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.said, (QStringList{"remove", "ok"}));

  const QStringList reads = history.log.linesWith(QStringLiteral("чтение истории"));
  ASSERT_FALSE(reads.isEmpty());
  // One line a read: nodes, interval, rows, time.
  EXPECT_TRUE(reads.front().contains(QStringLiteral("узлов 1"))) << reads.front().toStdString();
  EXPECT_TRUE(reads.front().contains(QStringLiteral("строк 30"))) << reads.front().toStdString();
}

// A SCADA trend: a hundred items in one request, each with more rows than its share of one
// answer, so that every item needs a continuation point, and all of them together more rows
// than one answer may hold.
constexpr int kTrendItems = 100;
constexpr int kTrendRows = static_cast<int>(ua::kMaxHistoryRequestValues / kTrendItems) + 200;

// The rows of item `n`: 5 s apart from kStart, a no-value row now and then.
QString trendRowsBlock(const QString& id, int n) {
  return QStringLiteral(
             "EXECUTE BLOCK AS\n"
             "DECLARE k INTEGER = 0;\n"
             "BEGIN\n"
             "  WHILE (k < %1) DO BEGIN\n"
             "    INSERT INTO VALS VALUES ('%2', DATEADD(%3 * :k MILLISECOND TO TIMESTAMP '%4'),\n"
             "      IIF(MOD(:k + %5, 97) = 0, %6, MOD(:k * 7 + %5, 1000) * 0.25));\n"
             "    k = k + 1;\n"
             "  END\n"
             "END")
      .arg(kTrendRows)
      .arg(id)
      .arg(kStepMs)
      .arg(kStart.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
      .arg(n)
      .arg(static_cast<double>(NoValue), 0, 'f', 0);
}

TEST(OpcUaHistory, AHundredItemTrendInOneRequestGetsEveryItemsRows) {
  const QString missing = test::nodeClientMissing();
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
  test::TempFolder folder;
  const QString path = folder.file(QStringLiteral("data.fdb"));
  createArchive(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"), false);
  std::vector<QString> itemIds;
  std::vector<QString> ids;
  QStringList blocks;
  for (int n = 0; n < kTrendItems; ++n) {
    itemIds.push_back(QStringLiteral("COM1(Котельная).ДУ(Уровнемер №%1).Уровень").arg(n + 1));
    ids.push_back(archiveId(0, n + 1, 1));
    blocks << trendRowsBlock(ids.back(), n);
  }
  fill(path, blocks);
  std::map<QString, QJsonArray> rows = isqlRows(path);
  QJsonArray items;
  for (int n = 0; n < kTrendItems; ++n) {
    ASSERT_EQ(rows[ids[n]].size(), kTrendRows) << ids[n].toStdString();
    items.append(QJsonObject{{"node", nodeOf(itemIds[n])}, {"rows", rows[ids[n]]}});
  }
  // Too many rows for the command line: the script reads them from a file.
  const QString rowsFile = folder.file(QStringLiteral("trend.json"));
  QFile file(rowsFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(items).toJson(QJsonDocument::Compact));
  file.close();

  ua::UaServerLimits limits;
  // Room for one trend and a little more, so that points not given back show at once.
  limits.maxHistoryContinuationPointsPerSession = kTrendItems + kTrendItems / 5;
  HistoryEndpoint history(path, itemIds, ids, limits);
  ASSERT_TRUE(history.endpoint().start());
  const QJsonObject expected{
      {"trendFile", rowsFile},
      {"maxContinuationPoints", double(limits.maxHistoryContinuationPointsPerSession)},
      {"maxRequestValues", double(ua::kMaxHistoryRequestValues)},
  };
  const test::NodeClientRun run = test::runNodeClient(
      history.endpoint().endpointUrl(), QJsonDocument(expected).toJson(QJsonDocument::Compact),
      [&](const QString& what) {
        // Past the time a point is kept for a client that neither uses nor releases it.
        if (what == QLatin1String("later")) history.clock.moveOn(ua::kHistoryContinuationLifeMs + 1000);
      },
      QStringLiteral("history.js"));
  history.endpoint().stop();
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.said, (QStringList{"later", "ok"}));
}

}  // namespace
}  // namespace kvel
