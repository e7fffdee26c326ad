/*
 * Tests the local channel between the server and operator windows. They cover FrameReader
 * reassembling framed payloads, encoding and decoding of each Message kind along with what must be
 * refused, and accessOf and peerIdentity for local socket peers. They also run ChannelServer
 * listening on a socket in a temp folder, with ChannelClient or raw QLocalSocket peers. Server
 * tests drive Qt's event loop through waitUntil, since the sockets only move while events are
 * processed.
 */
#include "remote/BoundedStreams.h"
#include "remote/ChannelClient.h"
#include "remote/ChannelFrames.h"
#include "remote/ChannelMessages.h"
#include "remote/ChannelServer.h"
#include "remote/PeerAccess.h"
#include "tests/support/FuzzSeeds.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace kvel::channel {
namespace {

// Builds a full store of `entries` values. i/32 and i%32 fill the second and third fields, the
// third being the code, so entry 40 gets 1, code 8 and value 60. There is one answered flag per 32
// entries, rounded up, so 70 entries get 3 flags.
ValuesUpdate storeOf(quint32 revision, int entries, double time) {
  ValuesUpdate values;
  values.revision = revision;
  values.full = true;
  for (int i = 0; i < entries; ++i)
    values.entries.push_back({0, static_cast<quint8>(i / 32), static_cast<quint8>(i % 32), 1.5f * i, 0xC0, time});
  values.answered.assign(static_cast<std::size_t>((entries + 31) / 32), 1);
  values.points.push_back({true, true, QStringLiteral("Запросов отправлено: 5")});
  values.status.line = QStringLiteral("Опрос: линий 1 из 1");
  return values;
}

// Polls the condition while processing events in 20 ms slices, then checks it once more after the
// limit, so a condition met at the last moment still counts.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition() && elapsed.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

TEST(ChannelFrames, MessagesComeWholeHoweverTheBytesAreCut) {
  const QByteArray first =
      encode(SiteImage{7, QByteArray(300, 'x'), QStringLiteral("/site/"), QStringLiteral("Цех"), true, false, "c", {}});
  const QByteArray second = encode(storeOf(7, 40, 45000.25));
  const QByteArray stream = frame(first) + frame(second);
  // The cuts fall near the start of the first frame, exactly at its end, and one byte before the
  // end of the stream. Each time, both payloads must come out whole and in order, however the
  // bytes were split.
  for (const int cut : {1, 3, 4, 5, 150, static_cast<int>(frame(first).size()), static_cast<int>(stream.size()) - 1}) {
    FrameReader reader;
    reader.append(stream.left(cut));
    std::vector<QByteArray> payloads;
    while (auto payload = reader.next()) payloads.push_back(*payload);
    reader.append(stream.mid(cut));
    while (auto payload = reader.next()) payloads.push_back(*payload);
    ASSERT_EQ(payloads.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(payloads[0], first);
    EXPECT_EQ(payloads[1], second);
  }
}

TEST(ChannelFrames, ALengthBeyondTheLimitBreaksTheStream) {
  FrameReader reader;
  // A length of 0x7fffffff followed by only three bytes: the reader refuses it at once and reports
  // the stream as broken.
  reader.append(QByteArray::fromHex("7fffffff") + "abc");
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.broken());
}

TEST(ChannelMessages, EveryMessageComesBackAsSentAndNoPartOfOneIsTaken) {
  // The kinds of values the commands' answers hold.
  CommandRequest command{9,
                         CommandKind::DevAdd,
                         7,
                         1,
                         -1,
                         {true, QStringLiteral("COM1"), QVariantMap{{"name", "Т1"}, {"address", quint8(7)}},
                          QVariantList{QVariantList{quint8(1), 2, qint64(3)}, QVariant(), quint32(4), 0.5}}};
  const std::vector<Message> messages = {
      Hello{kProtocolVersion, QStringLiteral("оператор"), true, "/opt/lock"},
      SiteImage{3, "image", "/d/", "n", false, true, "cat", {QStringLiteral("ttyS0")}},
      storeOf(3, 70, 1.25),
      CommandResult{9, true, {QStringLiteral("Сохранено")}},
      Goodbye{QStringLiteral("Сервер остановлен")},
      command,
      NewestRowsRequest{4, QStringLiteral("/var/lib/kvel/data.fdb"), {"P01D01", "P01D02"}},
      NewestRowsAnswer{4, {NewestItem{true, 100, {{100, 1.5}, {200, -2.0}}}, NewestItem{}}}};
  for (const Message& message : messages) {
    const QByteArray bytes = encode(message);
    // Each framed encoding is kept as a seed for the channel fuzz target.
    test::keepFuzzSeed("channel", frame(bytes));
    const std::optional<Message> back = decode(bytes);
    ASSERT_TRUE(back) << "kind " << message.index();
    // Re-encoding the decoded message must give the same bytes, which checks that every field
    // survives the round trip.
    EXPECT_EQ(encode(*back), bytes);
    // A message cut to one byte, to half, or to all but one byte must be refused, and so must one
    // with an extra trailing byte.
    for (const qsizetype cut : {qsizetype{1}, bytes.size() / 2, bytes.size() - 1})
      EXPECT_FALSE(decode(bytes.left(cut))) << "kind " << message.index() << " cut at " << cut;
    EXPECT_FALSE(decode(bytes + "x")) << "kind " << message.index();
  }
  QByteArray otherVersion = encode(Goodbye{});
  // Byte 1 of an encoding carries the protocol version; a version one above kProtocolVersion is
  // refused.
  otherVersion[1] = static_cast<char>(kProtocolVersion + 1);
  EXPECT_FALSE(decode(otherVersion));
}

// Qt would make room for as many items as a list's count claims, and follow lists nested as
// deep as they come: a count the bytes cannot hold, or answers nested deeper than any command
// gives, are refused first.
TEST(ChannelMessages, CountsBeyondTheBytesAndDeepNestingAreRefused) {
  QByteArray hugeCount = encode(CommandResult{1, true, {}});
  // The last four bytes are replaced by a count of 0x7fffffff, which the remaining bytes cannot
  // possibly hold.
  hugeCount.replace(hugeCount.size() - 4, 4, QByteArray::fromHex("7fffffff"));
  QVariant nested = 1;
  // Wraps 1 in kMaxVariantDepth lists, the deepest nesting accepted. One more wrap is refused, and
  // so is a QDate.
  for (int depth = 0; depth < kMaxVariantDepth; ++depth) nested = QVariantList{nested};
  const CommandRequest deepest{1, CommandKind::DevAdd, 1, 0, 0, {nested}};
  EXPECT_TRUE(decode(encode(deepest)));
  const CommandRequest deeper{1, CommandKind::DevAdd, 1, 0, 0, {QVariantList{nested}}};
  const CommandRequest otherKind{1, CommandKind::DevAdd, 1, 0, 0, {QVariant(QDate(2026, 1, 1))}};
  for (const QByteArray& refused : {hugeCount, encode(deeper), encode(otherKind)}) EXPECT_FALSE(decode(refused));
}

TEST(PeerAccess, TheServersUserAndRootChangeGroupsDecideTheRest) {
  const uid_t server = 990;
  const AccessPolicy policy{QStringLiteral("viewers"), QStringLiteral("changers")};
  // uid 1001 views, 1002 changes, 1003 is in no group of the policy.
  const GroupMembership groups = [](uid_t uid, gid_t, const QString& group) {
    return (uid == 1001 && group == QLatin1String("viewers")) || (uid == 1002 && group == QLatin1String("changers"));
  };
  const struct {
    uid_t uid;
    Access expected;
  } cases[] = {{990, Access::Change},
               {0, Access::Change},
               {1001, Access::View},
               {1002, Access::Change},
               {1003, Access::Refused}};
  // The server's own uid 990 and root get Change whatever their groups.
  for (const auto& c : cases) EXPECT_EQ(accessOf({c.uid, 100, 1, {}}, server, policy, groups), c.expected) << c.uid;
  // A policy that names no group admits only the server's user and root.
  EXPECT_EQ(accessOf({1002, 100, 1, {}}, server, {QString(), QString()}), Access::Refused);
}

TEST(PeerAccess, TheKernelNamesThePeerOfALocalSocket) {
  int pair[2];
  // A connected socket pair inside this process: the peer of pair[0] is the process itself, so its
  // uid and pid must match ours.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::optional<PeerIdentity> peer = peerIdentity(pair[0]);
  ::close(pair[0]);
  ::close(pair[1]);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->uid, ::geteuid());
  EXPECT_EQ(peer->pid, ::getpid());
  EXPECT_FALSE(peer->userName.isEmpty());
}

class ChannelServerTest : public ::testing::Test {
 protected:
  // folder is declared before path, and members are initialised in declaration order, so path is
  // built from a folder that already exists.
  test::TempFolder folder;
  test::RecordingLog log;
  ChannelServer server{AccessPolicy{}, log};
  QString path = folder.file(QStringLiteral("run/kvel.sock"));

  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("run"))));
    // The site is published before listen, so the first client already finds a site and a full
    // store of 64 values.
    server.publishSite(SiteImage{1, "image", {}, QStringLiteral("site"), false, false, {}, {}}, storeOf(1, 64, 1.0));
    ASSERT_TRUE(server.listen(path));
  }
};

TEST_F(ChannelServerTest, AWindowGetsTheSiteThenOnlyWhatChanged) {
  ChannelClient client;
  ASSERT_TRUE(client.connectTo(path, 5000)) << client.error().toStdString();
  EXPECT_TRUE(client.hello().mayChange);  // the test's own user is the server's
  std::vector<SiteImage> sites;
  std::vector<ValuesUpdate> updates;
  QObject::connect(&client, &ChannelClient::siteReceived, [&](const SiteImage& s) { sites.push_back(s); });
  QObject::connect(&client, &ChannelClient::valuesReceived, [&](const ValuesUpdate& v) { updates.push_back(v); });
  client.start();
  // Waits for the first update, then checks that the site arrived with it.
  ASSERT_TRUE(waitUntil([&] { return updates.size() == 1; }));
  ASSERT_EQ(sites.size(), 1u);
  EXPECT_EQ(sites[0].configName, QStringLiteral("site"));
  EXPECT_TRUE(updates[0].full);
  EXPECT_EQ(updates[0].entries.size(), 64u);

  ValuesUpdate next = storeOf(1, 64, 1.0);
  next.entries[5].value = 99.0f;
  next.entries[40].quality = 0x18;
  // Only entries 5 and 40 differ, so the update is a delta of those two, entry 5 first with code
  // 5.
  server.publishValues(next);
  ASSERT_TRUE(waitUntil([&] { return updates.size() == 2; }));
  EXPECT_FALSE(updates[1].full);
  ASSERT_EQ(updates[1].entries.size(), 2u);
  EXPECT_EQ(updates[1].entries[0].code, 5);
  EXPECT_EQ(updates[1].entries[0].value, 99.0f);
  EXPECT_EQ(updates[1].entries[1].quality, 0x18);
}

// A window that reads nothing: the server's queue for it stays bounded, it is skipped with a
// line in the log, and once it reads it gets the site and the store as they are now.
TEST_F(ChannelServerTest, AWindowThatDoesNotReadIsSkippedThenSentTheWholeSite) {
  QLocalSocket stuck;
  // A one-byte read buffer keeps this socket from draining what the server sends.
  stuck.setReadBufferSize(1);
  stuck.connectToServer(path);
  ASSERT_TRUE(stuck.waitForConnected(5000));
  ASSERT_TRUE(waitUntil([&] { return server.peerCount() == 1; }));
  constexpr int kEntries = 40960;  // a full site's store: each update about 800 kB
  // Forty updates of 40960 entries pile up behind the stuck window; exactly one log line is
  // expected for all of them.
  for (int i = 0; i < 40; ++i) {
    server.publishValues(storeOf(1, kEntries, 2.0 + i));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(log.countStartingWith(QStringLiteral("Окно оператора пользователя")), 1)
      << log.lines.join('\n').toStdString();

  // Reads what was queued; the last update is the whole store of the last publication.
  stuck.setReadBufferSize(0);
  FrameReader frames;
  bool wholeStoreNow = false;
  const auto caughtUp = [&] {
    frames.append(stuck.readAll());
    while (auto payload = frames.next()) {
      const std::optional<Message> message = decode(*payload);
      const ValuesUpdate* values = message ? std::get_if<ValuesUpdate>(&*message) : nullptr;
      if (values && values->full && values->entries.size() == kEntries && values->entries[0].readTime == 100.0)
        wholeStoreNow = true;
    }
    return wholeStoreNow;
  };
  // Keeps publishing a store with read time 100 until a full update with every entry and that read
  // time arrives.
  ASSERT_TRUE(waitUntil(
      [&] {
        server.publishValues(storeOf(1, kEntries, 100.0));
        return caughtUp();
      },
      30000));
  // The window was caught up rather than dropped.
  EXPECT_EQ(server.peerCount(), 1);
}

TEST_F(ChannelServerTest, CommandsOfAStaleRevisionAreRefusedAndOthersRunInOrder) {
  std::vector<quint32> ran;
  // The handler records which requests reached it and answers with the peer's user name.
  server.setCommandHandler([&](const ChannelServer::Peer& peer, const CommandRequest& request) {
    ran.push_back(request.requestId);
    return CommandResult{request.requestId, true, {peer.identity.userName}};
  });
  ChannelClient client;
  ASSERT_TRUE(client.connectTo(path, 5000));
  std::vector<CommandResult> results;
  QObject::connect(&client, &ChannelClient::resultReceived, [&](const CommandResult& r) { results.push_back(r); });
  client.start();
  // send fills in the request id. Revision 1 matches the published site. The second command names
  // revision 0 and is refused without reaching the handler, while the third still runs after it.
  const quint32 first = client.send({0, CommandKind::DevAdd, 1, -1, -1, {}});
  const quint32 stale = client.send({0, CommandKind::DevAdd, 0, -1, -1, {}});
  const quint32 third = client.send({0, CommandKind::FileSave, 1, -1, -1, {}});
  ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<quint32>{first, third}));
  EXPECT_TRUE(results[0].applied);
  EXPECT_FALSE(results[1].applied);
  EXPECT_EQ(results[1].requestId, stale);
  EXPECT_TRUE(results[2].applied);
}

TEST_F(ChannelServerTest, APeerSendingNonsenseIsDroppedAndTheServerGoesOn) {
  QLocalSocket peer;
  peer.connectToServer(path);
  ASSERT_TRUE(peer.waitForConnected(5000));
  ASSERT_TRUE(waitUntil([&] { return server.peerCount() == 1; }));
  peer.write(frame("not a message"));
  // The peer count falling back to 0 shows the peer was dropped; a new client can still connect
  // afterwards.
  ASSERT_TRUE(waitUntil([&] { return server.peerCount() == 0; }));
  ChannelClient client;
  EXPECT_TRUE(client.connectTo(path, 5000));
}

// Any window may ask for newest rows and gets one item for each ID it named; a request beyond
// the bounds is taken as nonsense: the peer is dropped with a line in the log.
TEST_F(ChannelServerTest, NewestRowsAreAnsweredItemByItemAndRequestsBeyondTheBoundsAreRefused) {
  server.setNewestRowsHandler([](const NewestRowsRequest& request) {
    NewestRowsAnswer answer;
    // The handler returns one item for two IDs, yet the client receives two items, the second one
    // unknown.
    if (request.ids.front() == "P01D01") answer.items.push_back({true, 10, {{10, 4.25}}});
    return answer;
  });
  ChannelClient client;
  ASSERT_TRUE(client.connectTo(path, 5000));
  EXPECT_EQ(client.hello().version, kNewestRowsRevision);
  std::vector<NewestRowsAnswer> answers;
  QObject::connect(&client, &ChannelClient::newestRowsReceived,
                   [&](const NewestRowsAnswer& a) { answers.push_back(a); });
  client.start();
  const quint32 asked = client.ask({0, QStringLiteral("data.fdb"), {"P01D01", "P01D02"}});
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].requestId, asked);
  ASSERT_EQ(answers[0].items.size(), 2u);
  EXPECT_TRUE(answers[0].items[0].known);
  EXPECT_EQ(answers[0].items[0].rows[0].value, 4.25);
  EXPECT_FALSE(answers[0].items[1].known);

  const struct {
    const char* what;
    NewestRowsRequest request;
  } hostile[] = {{"too many items", {1, {}, std::vector<QByteArray>(kMaxNewestItems + 1, "P01D01")}},
                 {"an ID too long", {2, {}, {QByteArray(kMaxItemIdBytes + 1, 'P')}}}};
  for (const auto& c : hostile) {
    // Cleared so the count below sees only this peer's line.
    log.lines.clear();
    QLocalSocket peer;
    peer.connectToServer(path);
    ASSERT_TRUE(peer.waitForConnected(5000));
    // The first client stays connected, so the hostile peer makes two, and dropping it brings the
    // count back to one.
    ASSERT_TRUE(waitUntil([&] { return server.peerCount() == 2; })) << c.what;
    peer.write(frame(encode(c.request)));
    EXPECT_TRUE(waitUntil([&] { return server.peerCount() == 1; })) << c.what;
    EXPECT_EQ(log.countStartingWith(QStringLiteral("Окно оператора пользователя")), 1) << c.what;
  }
  // The first client is still answered after both hostile peers were dropped.
  client.ask({0, QStringLiteral("data.fdb"), {"P01D01"}});
  EXPECT_TRUE(waitUntil([&] { return answers.size() == 2; }));
}

TEST_F(ChannelServerTest, AStoppingServerSaysWhy) {
  ChannelClient client;
  ASSERT_TRUE(client.connectTo(path, 5000));
  QString reason;
  QObject::connect(&client, &ChannelClient::lost, [&](const QString& r) { reason = r; });
  client.start();
  // The reason given to closeAll reaches the client through its lost signal.
  server.closeAll(QStringLiteral("Сервер остановлен"));
  ASSERT_TRUE(waitUntil([&] { return !reason.isEmpty(); }));
  EXPECT_EQ(reason, QStringLiteral("Сервер остановлен"));
}

}  // namespace
}  // namespace kvel::channel
