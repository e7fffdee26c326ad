#include "app/attach/ChannelNewestRows.h"
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/FirebirdDatabase.h"
#include "remote/ChannelClient.h"
#include "remote/ChannelFrames.h"
#include "remote/ChannelMessages.h"
#include "remote/ChannelServer.h"
#include "tests/shell/NewestRowsReads.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <atomic>

namespace kvel::test {
namespace {

// A server that greets as the given revision, keeps what the window sends and answers nothing.
class SilentServer {
 public:
  SilentServer(const QString& path, quint16 revision) {
    m_server.listen(path);
    QObject::connect(&m_server, &QLocalServer::newConnection, [this, revision] {
      QLocalSocket* peer = m_server.nextPendingConnection();
      QObject::connect(peer, &QLocalSocket::readyRead, [this, peer] { m_frames.append(peer->readAll()); });
      peer->write(channel::frame(channel::encode(channel::Hello{revision, QStringLiteral("оператор"), false, {}})));
    });
  }
  // The whole messages the window sent.
  int received() {
    while (m_frames.next()) ++m_received;
    return m_received;
  }

 private:
  QLocalServer m_server;
  channel::FrameReader m_frames;
  int m_received = 0;
};

// An archive in `folder` whose VALS holds 90 rows of P01D01, a second apart; a writer never
// opened it, so the charts read VALS for every row the server's answer does not give.
ArchiveSettings archiveOfNinetyRows(const TempFolder& folder) {
  ArchiveSettings archive;
  archive.dbFileName = folder.file(QStringLiteral("data.fdb"));
  createArchive(archive.dbFileName, archive.dbUserName, archive.dbPassword);
  FirebirdDatabase database;
  database.attach(archive.dbFileName, archive.dbUserName, archive.dbPassword);
  database.start(FirebirdDatabase::Transaction::TW);
  for (int second = 0; second < 90; ++second)
    database.execute(FirebirdDatabase::Transaction::TW,
                     QStringLiteral("INSERT INTO VALS (ID, DT, V) VALUES ('P01D01', "
                                    "DATEADD(%1 SECOND TO TIMESTAMP '2026-12-14 10:00:00'), %2)")
                         .arg(second)
                         .arg(second * 0.5)
                         .toLatin1());
  database.commit(FirebirdDatabase::Transaction::TW);
  return archive;
}

// The charts of a window whose server does not answer read every row from VALS: an older server
// is not asked at all (it would drop the window for a message it does not know); one that keeps
// silent is asked once, and after the one wait the next reads go to VALS without asking.
TEST(ChannelNewestRows, AServerThatDoesNotAnswerLeavesTheChartsToVals) {
  TempFolder folder;
  const ArchiveSettings archive = archiveOfNinetyRows(folder);
  const std::vector<TrendRow> vals = valsRows(archive, QStringLiteral("P01D01"));
  ASSERT_EQ(vals.size(), 90u);

  const struct {
    const char* what;
    quint16 revision;
    int asked;
  } cases[] = {{"an older server", 1, 0}, {"a silent server", channel::kNewestRowsRevision, 1}};
  for (const auto& c : cases) {
    const QString path = folder.file(QStringLiteral("%1.sock").arg(c.revision));
    SilentServer server(path, c.revision);
    channel::ChannelClient client;
    ASSERT_TRUE(client.connectTo(path, 5000)) << c.what;
    client.start();
    ChannelNewestRows newest(client);
    ArchiveTrendQuery query([&] { return archive; }, [] { return true; }, &newest);
    for (int read = 0; read < 2; ++read) {
      std::vector<TrendRow> chart;
      ASSERT_TRUE(readAsTheCharts(query, archive, QStringLiteral("P01D01"), chart)) << c.what;
      EXPECT_TRUE(chart.size() == vals.size() && startsWith(vals, chart)) << c.what << ": " << chart.size();
    }
    EXPECT_EQ(server.received(), c.asked) << c.what;
    EXPECT_EQ(newest.answered(), 0) << c.what;
  }
}

// The charts' reader threads ask through the client's thread and each read gets its answer; the
// server has no writer here and knows none of the items, so the chart is VALS as it stands.
TEST(ChannelNewestRows, EachChartReadIsAnsweredByTheServer) {
  TempFolder folder;
  const ArchiveSettings archive = archiveOfNinetyRows(folder);
  const std::vector<TrendRow> vals = valsRows(archive, QStringLiteral("P01D01"));
  RecordingLog log;
  channel::ChannelServer server{channel::AccessPolicy{}, log};
  std::atomic<int> asked{0};
  server.setNewestRowsHandler([&asked](const channel::NewestRowsRequest& request) {
    ++asked;
    return channel::NewestRowsAnswer{request.requestId, std::vector<channel::NewestItem>(request.ids.size())};
  });
  server.publishSite(channel::SiteImage{1, "image", {}, QStringLiteral("site"), false, false, {}, {}}, {});
  const QString path = folder.file(QStringLiteral("kvel.sock"));
  ASSERT_TRUE(server.listen(path));
  channel::ChannelClient client;
  ASSERT_TRUE(client.connectTo(path, 5000));
  client.start();
  ChannelNewestRows newest(client);
  ArchiveTrendQuery query([&] { return archive; }, [] { return true; }, &newest);
  for (int read = 0; read < 3; ++read) {
    std::vector<TrendRow> chart;
    ASSERT_TRUE(readAsTheCharts(query, archive, QStringLiteral("P01D01"), chart));
    EXPECT_TRUE(chart.size() == vals.size() && startsWith(vals, chart)) << read;
  }
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace kvel::test
