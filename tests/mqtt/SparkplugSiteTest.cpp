#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/MqttIni.h"
#include "app/Settings.h"
#include "core/Win1251.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/SparkplugHost.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/shell/ProcessFixture.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SimulatorProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>

namespace kvel::test {
namespace {

const QString kGroup = QStringLiteral("Plant");
const QString kEdge = QStringLiteral("site1");
// The demo site's gauges as the host sees them, and what the simulator makes them answer.
const QString kRamp = QStringLiteral("Адаптер_1.Резервуар 1");   // ramp 5 0.5: code k is 5 + k + 0.5 × answers
const QString kStill = QStringLiteral("Адаптер_1.Резервуар 2");  // const 7: code k is 7 + k
const QString kPump = QStringLiteral("Адаптер_1.Насос");         // const 9: code k is 9 + k
const QString kLevel = QStringLiteral("Уровень");                // code 1
const QString kTemperature = QStringLiteral("Температура");      // code 2
const QString kPressure = QStringLiteral("Давление");            // code 9
constexpr int kWaitMs = 30000;

QJsonArray metricsOf(const HostMessage& message) { return message.payload.value(QStringLiteral("metrics")).toArray(); }

std::optional<QJsonObject> metricNamed(const HostMessage& message, const QString& name) {
  for (const QJsonValue m : metricsOf(message))
    if (m.toObject().value(QStringLiteral("name")).toString() == name) return m.toObject();
  return std::nullopt;
}

int qualityOf(const QJsonObject& metric) {
  return metric.value(QStringLiteral("properties"))
      .toObject()
      .value(QStringLiteral("Quality"))
      .toObject()
      .value(QStringLiteral("value"))
      .toInt(-1);
}

// One reading of a gauge as the host saw it, with its name resolved through the DBIRTH aliases.
struct Seen {
  QString device;
  QString name;
  qint64 timestamp = 0;
  QJsonValue value;
  int quality = -1;
  bool historical = false;
  bool birth = false;
};

// Every reading of the node's DBIRTH and DDATA messages, names taken from the births.
std::vector<Seen> readingsOf(const std::vector<HostMessage>& messages) {
  std::map<qint64, QString> names;
  std::vector<Seen> seen;
  for (const HostMessage& message : messages) {
    if (message.type != QLatin1String("DBIRTH") && message.type != QLatin1String("DDATA")) continue;
    for (const QJsonValue v : metricsOf(message)) {
      const QJsonObject m = v.toObject();
      const qint64 alias = m.value(QStringLiteral("alias")).toInteger(-1);
      if (message.type == QLatin1String("DBIRTH")) names[alias] = m.value(QStringLiteral("name")).toString();
      const QString name =
          m.contains(QStringLiteral("name")) ? m.value(QStringLiteral("name")).toString() : names[alias];
      seen.push_back({message.deviceId, name, m.value(QStringLiteral("timestamp")).toInteger(),
                      m.value(QStringLiteral("value")), qualityOf(m), m.value(QStringLiteral("isHistorical")).toBool(),
                      message.type == QLatin1String("DBIRTH")});
    }
  }
  return seen;
}

std::vector<Seen> ofMetric(const std::vector<Seen>& seen, const QString& device, const QString& name) {
  std::vector<Seen> out;
  std::copy_if(seen.begin(), seen.end(), std::back_inserter(out),
               [&](const Seen& s) { return s.device == device && s.name == name; });
  return out;
}

int countOf(const std::vector<HostMessage>& messages, const QString& type) {
  return static_cast<int>(
      std::count_if(messages.begin(), messages.end(), [&](const HostMessage& m) { return m.type == type; }));
}

class SparkplugSiteTest : public ProcessFixture {
 protected:
  // Further lines of the broker's configuration; anonymous clients only, unless a test says.
  virtual QString brokerConfig() const { return {}; }
  // What the broker's folder needs before it starts.
  virtual void prepareBroker() {}

  ScriptedOperator op;
  std::unique_ptr<MosquittoBroker> broker;
  std::unique_ptr<SparkplugHost> host;
  std::optional<SimulatorProcess> simulator;
  QProcess server;

  void SetUp() override {
    ProcessFixture::SetUp();
    if (!sparkplugHostMissing().isEmpty()) GTEST_SKIP() << "run " << sparkplugHostMissing().toStdString();
    broker = std::make_unique<MosquittoBroker>(brokerConfig());
    prepareBroker();
    ASSERT_TRUE(broker->start()) << broker->output().toStdString();
    host = std::make_unique<SparkplugHost>(broker->url());
    ASSERT_TRUE(host->started());
    simulator.emplace(QStringList{QStringLiteral("--device"), QStringLiteral("1 ramp 5 0.5"),
                                  QStringLiteral("--device"), QStringLiteral("2 const 7"), QStringLiteral("--device"),
                                  QStringLiteral("3 const 9")});
    ASSERT_FALSE(simulator->path().isEmpty());
    IniFile settings(folder.file(QStringLiteral("kvel.ini")), op);
    const QString configuration = prepareDemo(settings, folder.path(), simulator->path());
    ASSERT_FALSE(configuration.isEmpty());
    ASSERT_TRUE(setFirstPointPollPeriod(configuration, 0.1f));
    const std::pair<const char*, QString> keys[] = {
        {"ENABLED", QStringLiteral("1")},
        {"HOST", QStringLiteral("127.0.0.1")},
        {"PORT", QString::number(broker->port())},
        {"GROUP_ID", kGroup},
        {"EDGE_NODE_ID", kEdge},
        {"KEEPALIVE_S", QStringLiteral("5")},
    };
    for (const auto& [key, value] : keys) settings.writeText(ini::Mqtt, QLatin1String(key), value);
    settings.writeInteger(ini::General, ini::Log, 1);
  }

  void setMqtt(const char* key, const QString& value) {
    IniFile(folder.file(QStringLiteral("kvel.ini")), op).writeText(ini::Mqtt, QLatin1String(key), value);
  }

  // What the server said on standard error: the journal, as it runs under a service manager.
  QString journal;
  bool waitForJournal(const QString& part) {
    return waitFor([&] {
      QCoreApplication::processEvents();
      journal += QString::fromUtf8(server.readAllStandardError());
      return journal.contains(part);
    });
  }

  bool waitForLog(const QString& part) {
    return waitFor([&] { return QString::fromStdString(siteLog()).contains(part); });
  }

  // The MQTT lines of the site's diagnostic logs, for a failure's message.
  std::string siteLog() const {
    QString lines;
    const QDir logs(folder.file(QStringLiteral("log")));
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
      QFile file(logs.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("MQTT")) lines += fromWin1251(line) + QLatin1Char('\n');
    }
    return lines.toStdString();
  }

  void TearDown() override {
    if (server.state() != QProcess::NotRunning) endWith(server, SIGKILL);
    ProcessFixture::TearDown();
  }

  // The site's births: NBIRTH and a DBIRTH for each of its three gauges, after `from` messages.
  bool waitForBirths(std::size_t from = 0) {
    return host->waitFor(
        [&](const std::vector<HostMessage>& all) {
          const std::vector<HostMessage> after(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                               all.end());
          return countOf(after, QStringLiteral("NBIRTH")) >= 1 && countOf(after, QStringLiteral("DBIRTH")) >= 3;
        },
        kWaitMs);
  }

  // The ramp gauge's level has been told this many more times.
  bool waitForRampReadings(int count) {
    const auto before = ofMetric(readingsOf(host->messages()), kRamp, kLevel).size();
    return host->waitFor(
        [&](const std::vector<HostMessage>& all) {
          return ofMetric(readingsOf(all), kRamp, kLevel).size() >= before + static_cast<std::size_t>(count);
        },
        kWaitMs);
  }
};

TEST_F(SparkplugSiteTest, HostSeesBirthsValuesSilenceRebirthAndDeath) {
  startServer(server);
  ASSERT_TRUE(waitForBirths()) << broker->output().toStdString();
  ASSERT_TRUE(waitForRampReadings(5));

  const std::vector<HostMessage>& all = host->messages();
  const auto nbirth =
      std::find_if(all.begin(), all.end(), [](const HostMessage& m) { return m.type == QLatin1String("NBIRTH"); });
  ASSERT_NE(nbirth, all.end());
  EXPECT_EQ(nbirth->topic, QStringLiteral("spBv1.0/Plant/NBIRTH/site1"));
  const std::optional<QJsonObject> bdSeq = metricNamed(*nbirth, QStringLiteral("bdSeq"));
  const std::optional<QJsonObject> rebirth = metricNamed(*nbirth, QStringLiteral("Node Control/Rebirth"));
  ASSERT_TRUE(bdSeq && rebirth);
  EXPECT_EQ(rebirth->value(QStringLiteral("type")).toString(), QStringLiteral("Boolean"));
  EXPECT_FALSE(rebirth->value(QStringLiteral("value")).toBool(true));
  EXPECT_TRUE(metricNamed(*nbirth, QStringLiteral("Диагностика/Адаптер_1/Ответов принято")));
  EXPECT_EQ(nbirth->payload.value(QStringLiteral("seq")).toInt(-1), 0);

  // Births name every watched parameter as a Float with an alias and a quality.
  const std::map<QString, QStringList> watched = {
      {kRamp, {kLevel, kTemperature}}, {kStill, {kLevel, kTemperature}}, {kPump, {kTemperature, kPressure}}};
  for (const HostMessage& m : all) {
    if (m.type != QLatin1String("DBIRTH")) continue;
    ASSERT_TRUE(watched.count(m.deviceId)) << m.deviceId.toStdString();
    QStringList names;
    for (const QJsonValue v : metricsOf(m)) {
      const QJsonObject metric = v.toObject();
      names << metric.value(QStringLiteral("name")).toString();
      EXPECT_EQ(metric.value(QStringLiteral("type")).toString(), QStringLiteral("Float"));
      EXPECT_TRUE(metric.contains(QStringLiteral("alias")));
      EXPECT_NE(qualityOf(metric), -1);
    }
    names.sort();
    QStringList expected = watched.at(m.deviceId);
    expected.sort();
    EXPECT_EQ(names, expected) << m.deviceId.toStdString();
  }

  // Values equal the simulator's: constant gauges exactly, the ramp by its steps.
  const std::vector<Seen> seen = readingsOf(all);
  const struct {
    QString device, name;
    double value;
  } constants[] = {{kStill, kLevel, 8}, {kStill, kTemperature, 9}, {kPump, kTemperature, 11}, {kPump, kPressure, 18}};
  for (const auto& c : constants) {
    const std::vector<Seen> told = ofMetric(seen, c.device, c.name);
    ASSERT_FALSE(told.empty()) << c.name.toStdString();
    EXPECT_DOUBLE_EQ(told.back().value.toDouble(), c.value) << c.device.toStdString() << " " << c.name.toStdString();
    EXPECT_EQ(told.back().quality, 0xC0);
  }
  for (const Seen& s : ofMetric(seen, kRamp, kLevel)) {
    if (s.value.isNull()) continue;
    const double steps = (s.value.toDouble() - 6.0) / 0.5;
    EXPECT_DOUBLE_EQ(steps, std::round(steps)) << s.value.toDouble();
  }

  // Unattended, the state lines reach the journal too.
  EXPECT_TRUE(waitForJournal(QStringLiteral("kvel: MQTT: подключено к 127.0.0.1"))) << journal.toStdString();
  EXPECT_TRUE(waitForJournal(QStringLiteral("kvel: MQTT: рождения отправлены"))) << journal.toStdString();

  // A gauge that falls silent goes null with a bad quality.
  ASSERT_EQ(simulator->command(QStringLiteral("silent 2")), QStringLiteral("ok"));
  ASSERT_TRUE(host->waitFor(
      [](const std::vector<HostMessage>& messages) {
        const std::vector<Seen> level = ofMetric(readingsOf(messages), kStill, kLevel);
        return !level.empty() && level.back().value.isNull() && level.back().quality == 0x18;
      },
      kWaitMs));

  // NCMD Rebirth: births again, on the same bdSeq.
  const std::size_t beforeRebirth = host->messages().size();
  ASSERT_TRUE(host->command(QStringLiteral("rebirth Plant site1")));
  ASSERT_TRUE(waitForBirths(beforeRebirth));
  const auto reborn =
      std::find_if(host->messages().begin() + static_cast<std::ptrdiff_t>(beforeRebirth), host->messages().end(),
                   [](const HostMessage& m) { return m.type == QLatin1String("NBIRTH"); });
  EXPECT_EQ(metricNamed(*reborn, QStringLiteral("bdSeq"))->value(QStringLiteral("value")).toInt(-1),
            bdSeq->value(QStringLiteral("value")).toInt(-2));

  // Seq runs 0-255 without a gap from each NBIRTH on, across every message of the node.
  int expectedSeq = -1;
  for (const HostMessage& m : host->messages()) {
    if (m.type == QLatin1String("NDEATH") || m.type == QLatin1String("STATE") || m.type == QLatin1String("NCMD"))
      continue;
    const int seq = m.payload.value(QStringLiteral("seq")).toInt(-1);
    if (m.type == QLatin1String("NBIRTH")) expectedSeq = 0;
    EXPECT_EQ(seq, expectedSeq) << m.topic.toStdString();
    expectedSeq = (seq + 1) % 256;
  }

  // Killed without a word: the broker gives the will, an NDEATH with the births' bdSeq.
  endWith(server, SIGKILL);
  ASSERT_TRUE(host->waitFor(
      [](const std::vector<HostMessage>& messages) { return countOf(messages, QStringLiteral("NDEATH")) == 1; },
      kWaitMs));
  const auto death = std::find_if(host->messages().begin(), host->messages().end(),
                                  [](const HostMessage& m) { return m.type == QLatin1String("NDEATH"); });
  EXPECT_EQ(metricNamed(*death, QStringLiteral("bdSeq"))->value(QStringLiteral("value")).toInt(-1),
            bdSeq->value(QStringLiteral("value")).toInt(-2));
}

// The ramp's level as the host has it, live and historical together in the order of their
// read times, should go up by one step of 0.5 each time: none missing, none twice (a birth
// repeats the value it found). Empty when it does; else where it does not, with the whole run.
std::string stepsBroken(const std::vector<Seen>& level) {
  std::vector<Seen> sorted;
  std::copy_if(level.begin(), level.end(), std::back_inserter(sorted), [](const Seen& s) { return !s.value.isNull(); });
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Seen& a, const Seen& b) { return a.timestamp < b.timestamp; });
  std::string broken;
  for (std::size_t i = 1; i < sorted.size() && broken.empty(); ++i) {
    const double step = sorted[i].value.toDouble() - sorted[i - 1].value.toDouble();
    if (step == 0.5 || (step == 0 && (sorted[i].birth || sorted[i - 1].birth))) continue;
    broken = "step " + std::to_string(step) + " before " + std::to_string(sorted[i].value.toDouble()) + "; the run:\n";
    for (const Seen& s : sorted)
      broken += std::to_string(s.timestamp) + " " + std::to_string(s.value.toDouble()) +
                (s.historical ? " historical\n"
                 : s.birth    ? " birth\n"
                              : "\n");
  }
  return broken;
}

// Live readings that came after the last birth.
long liveAfterLastBirth(const std::vector<Seen>& level) {
  const auto birth = std::find_if(level.rbegin(), level.rend(), [](const Seen& s) { return s.birth; });
  return std::count_if(level.rbegin(), birth, [](const Seen& s) { return !s.historical; });
}

// Waits until the ramp's run is whole and live values flow again after the last births; a gap
// that never closes fails with the run.
void expectEveryStepOnce(SparkplugHost& host) {
  const auto level = [](const std::vector<HostMessage>& messages) {
    return ofMetric(readingsOf(messages), kRamp, kLevel);
  };
  host.waitFor(
      [&](const std::vector<HostMessage>& messages) {
        const std::vector<Seen> run = level(messages);
        return stepsBroken(run).empty() && liveAfterLastBirth(run) >= 3;
      },
      kWaitMs);
  const std::vector<Seen> run = level(host.messages());
  EXPECT_EQ(stepsBroken(run), "");
  EXPECT_GE(liveAfterLastBirth(run), 3);
}

TEST_F(SparkplugSiteTest, BrokerOutageArrivesHistoricalInOrderNoneTwice) {
  startServer(server);
  ASSERT_TRUE(waitForBirths());
  ASSERT_TRUE(waitForRampReadings(3));
  broker->stop();
  QThread::msleep(5000);  // the outage: the line keeps being polled meanwhile
  const std::size_t before = host->messages().size();
  ASSERT_TRUE(broker->start());
  ASSERT_TRUE(waitForBirths(before));
  // The outage's answers come after the births, flagged historical, in the order they came.
  ASSERT_TRUE(host->waitFor(
      [](const std::vector<HostMessage>& messages) {
        const std::vector<Seen> level = ofMetric(readingsOf(messages), kRamp, kLevel);
        return std::count_if(level.begin(), level.end(), [](const Seen& s) { return s.historical; }) >= 10;
      },
      kWaitMs))
      << siteLog();
  expectEveryStepOnce(*host);
  for (const char* line : {"MQTT: нет связи с", "MQTT: данные копятся в очереди", "MQTT: очередь передана"})
    EXPECT_TRUE(waitForJournal(QString::fromUtf8(line))) << journal.toStdString();
  qint64 lastHistorical = 0;
  for (const Seen& s : ofMetric(readingsOf(host->messages()), kRamp, kLevel)) {
    if (!s.historical) continue;
    EXPECT_GT(s.timestamp, lastHistorical);
    lastHistorical = s.timestamp;
  }
}

TEST_F(SparkplugSiteTest, KillDuringOutageLosesNothingSpooled) {
  startServer(server);
  ASSERT_TRUE(waitForBirths());
  ASSERT_TRUE(waitForRampReadings(3));
  broker->stop();
  QThread::msleep(3000);
  // The ramp holds still before the kill, so every answer it gave has been through the feed.
  ASSERT_EQ(simulator->command(QStringLiteral("silent 1")), QStringLiteral("ok"));
  QThread::msleep(500);
  endWith(server, SIGKILL);
  ASSERT_EQ(simulator->command(QStringLiteral("normal 1")), QStringLiteral("ok"));
  ASSERT_TRUE(broker->start());
  const std::size_t before = host->messages().size();
  startServer(server);
  ASSERT_TRUE(waitForBirths(before));
  ASSERT_TRUE(host->waitFor(
      [](const std::vector<HostMessage>& messages) {
        const std::vector<Seen> level = ofMetric(readingsOf(messages), kRamp, kLevel);
        return std::count_if(level.begin(), level.end(), [](const Seen& s) { return s.historical; }) >= 6;
      },
      kWaitMs))
      << siteLog();
  // The simulator counts on across the restart: the first run's live values, its spooled ones
  // and the second run's follow each other by one step.
  expectEveryStepOnce(*host);
}

TEST_F(SparkplugSiteTest, FollowsThePrimaryHostAndKeepsDataWhileItIsAway) {
  setMqtt("PRIMARY_HOST_ID", QStringLiteral("scada"));
  startServer(server);
  ASSERT_TRUE(waitForLog(QStringLiteral("подключено к")));
  ASSERT_TRUE(host->command(QStringLiteral("state scada online")));
  ASSERT_TRUE(waitForBirths());
  EXPECT_EQ(countOf(host->messages(), QStringLiteral("NBIRTH")), 1) << "births wait for the primary host";
  ASSERT_TRUE(waitForRampReadings(3));
  ASSERT_TRUE(host->command(QStringLiteral("state scada offline")));
  ASSERT_TRUE(waitForLog(QStringLiteral("основной узел scada не в сети")));
  QThread::msleep(2000);  // answers meanwhile wait in the spool
  const std::size_t before = host->messages().size();
  ASSERT_TRUE(host->command(QStringLiteral("state scada online")));
  ASSERT_TRUE(waitForBirths(before));
  expectEveryStepOnce(*host);
  const std::vector<Seen> level = ofMetric(readingsOf(host->messages()), kRamp, kLevel);
  EXPECT_GE(std::count_if(level.begin(), level.end(), [](const Seen& s) { return s.historical; }), 4);
}

class SparkplugPasswordTest : public SparkplugSiteTest {
 protected:
  QString brokerConfig() const override { return QStringLiteral("allow_anonymous true\npassword_file %1/passwords\n"); }
  void prepareBroker() override {
    ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                {QStringLiteral("-b"), QStringLiteral("-c"), broker->file(QStringLiteral("passwords")),
                                 QStringLiteral("site1"), QStringLiteral("right one")}),
              0);
  }
};

TEST_F(SparkplugPasswordTest, WrongPasswordIsSaidAndTriedAgainSlowerUntilItIsRight) {
  setMqtt("USER", QStringLiteral("site1"));
  const QString passwordFile = folder.file(kMqttPasswordFileName);
  folder.write(kMqttPasswordFileName, "wrong one\n");
  ASSERT_TRUE(QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  startServer(server);
  ASSERT_TRUE(waitForLog(QStringLiteral("брокер отклонил подключение"))) << siteLog();
  ASSERT_TRUE(waitForLog(QStringLiteral("новая попытка через 2 с"))) << siteLog();
  EXPECT_FALSE(QString::fromStdString(siteLog()).contains(QStringLiteral("wrong one")));
  // Read at start: the right password takes a restart.
  folder.write(kMqttPasswordFileName, "right one\n");
  ASSERT_EQ(terminate(server), 0);
  startServer(server);
  ASSERT_TRUE(waitForBirths()) << siteLog();
}

// A test CA, and a broker certificate it signed for the name "localhost" only.
bool makeTestCertificates(const QString& folder) {
  const auto run = [&](const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
  };
  QFile extensions(QDir(folder).filePath(QStringLiteral("san.cnf")));
  if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=DNS:localhost\n") < 0) return false;
  extensions.close();
  return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
              "-subj", "/CN=KVEL test CA"}) &&
         run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out", "broker.csr", "-subj",
              "/CN=localhost"}) &&
         run({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
              "broker.pem", "-days", "2", "-extfile", "san.cnf"});
}

// The site speaks TLS on a listener of its own; the host stays on the plain one.
class SparkplugTlsTest : public SparkplugSiteTest {
 protected:
  quint16 tlsPort = MosquittoBroker::freePort();
  QString brokerConfig() const override {
    return QStringLiteral("allow_anonymous true\nlistener ") + QString::number(tlsPort) +
           QStringLiteral(" 127.0.0.1\ncafile %1/ca.pem\ncertfile %1/broker.pem\nkeyfile %1/broker.key\n");
  }
  void prepareBroker() override { ASSERT_TRUE(makeTestCertificates(broker->file({}))); }
  void SetUp() override {
    SparkplugSiteTest::SetUp();
    // A skip or a failure there leaves no broker to take the certificate from.
    if (IsSkipped() || HasFatalFailure()) return;
    QFile::copy(broker->file(QStringLiteral("ca.pem")), folder.file(QStringLiteral("ca.pem")));
    setMqtt("TLS", QStringLiteral("1"));
    setMqtt("CA_FILE", QStringLiteral("ca.pem"));
    setMqtt("PORT", QString::number(tlsPort));
  }
};

TEST_F(SparkplugTlsTest, BrokerIsCheckedAgainstTheCaHostNameIncluded) {
  const struct {
    const char* host;
    bool accepted;
  } cases[] = {{"127.0.0.1", false}, {"localhost", true}};  // the certificate names localhost only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    setMqtt("HOST", QString::fromLatin1(c.host));
    const std::size_t before = host->messages().size();
    startServer(server);
    if (c.accepted) {
      EXPECT_TRUE(waitForBirths(before)) << siteLog();
    } else {
      EXPECT_TRUE(waitForLog(QStringLiteral("TLS"))) << siteLog();
      EXPECT_EQ(host->messages().size(), before);
    }
    ASSERT_EQ(terminate(server), 0);
  }
}

// A second site: its own program folder, simulator, runtime folder and edge node id.
class SecondSite {
 public:
  SecondSite(const QString& program, quint16 brokerPort) {
    QFile::copy(program, m_folder.file(QStringLiteral("kvel")));
    ScriptedOperator op;
    IniFile settings(m_folder.file(QStringLiteral("kvel.ini")), op);
    if (m_simulator.path().isEmpty() || prepareDemo(settings, m_folder.path(), m_simulator.path()).isEmpty()) return;
    const std::pair<const char*, QString> keys[] = {{"ENABLED", QStringLiteral("1")},
                                                    {"HOST", QStringLiteral("127.0.0.1")},
                                                    {"PORT", QString::number(brokerPort)},
                                                    {"GROUP_ID", kGroup},
                                                    {"EDGE_NODE_ID", QStringLiteral("site2")}};
    for (const auto& [key, value] : keys) settings.writeText(ini::Mqtt, QLatin1String(key), value);
    settings.writeInteger(QStringLiteral("OPCUA"), QStringLiteral("PORT"), MosquittoBroker::freePort());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_folder.path());
    m_process.start(m_folder.file(QStringLiteral("kvel")), QStringList{});
  }
  ~SecondSite() {
    m_process.kill();
    m_process.waitForFinished(kProcessWaitMs);
  }

 private:
  TempFolder m_folder;
  TempFolder m_runtime;
  SimulatorProcess m_simulator{{QStringLiteral("--device"), QStringLiteral("1 const 1"), QStringLiteral("--device"),
                                QStringLiteral("2 const 2"), QStringLiteral("--device"), QStringLiteral("3 const 3")}};
  QProcess m_process;
};

// Site 1 publishes to a broker of its own, bridged to the central one; site 2 straight to the
// central broker. The host there sees both.
TEST_F(SparkplugSiteTest, HostOnTheCentralBrokerSeesASiteDirectAndOneBehindABridge) {
  MosquittoBroker siteBroker(QStringLiteral("allow_anonymous true\nconnection central\naddress 127.0.0.1:%1\n"
                                            "topic spBv1.0/# both 1\n")
                                 .arg(broker->port()));
  ASSERT_TRUE(siteBroker.start()) << siteBroker.output().toStdString();
  setMqtt("PORT", QString::number(siteBroker.port()));
  startServer(server);
  SecondSite site2(program(), broker->port());
  const auto bornAndTelling = [](const std::vector<HostMessage>& messages, const QString& edge) {
    const auto of = [&](const QString& type) {
      return std::any_of(messages.begin(), messages.end(), [&](const HostMessage& m) {
        return m.type == type && m.topic.section(QLatin1Char('/'), 3, 3) == edge;
      });
    };
    return of(QStringLiteral("NBIRTH")) && of(QStringLiteral("DBIRTH")) && of(QStringLiteral("DDATA"));
  };
  EXPECT_TRUE(host->waitFor(
      [&](const std::vector<HostMessage>& messages) {
        return bornAndTelling(messages, QStringLiteral("site1")) && bornAndTelling(messages, QStringLiteral("site2"));
      },
      kWaitMs))
      << siteLog() << siteBroker.output().toStdString();
}

}  // namespace
}  // namespace kvel::test
