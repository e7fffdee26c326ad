/*
 * Unit tests for SparkplugSession, run against a RecordingSink that parses each outgoing payload
 * back into a protobuf and can be made to refuse sends. Before each test the fixture builds one
 * point with two devices, marks every value as NoValue with QualityNotConnected, and adopts a
 * topology of generation 1. Each test calls births first and then feeds StoreChange records built
 * by answer. The tests check topics, aliases, seq numbering and DDATA that carries only what
 * changed. They also check that records are kept when they cannot be sent live, that replay sends
 * them as historical metrics by name, and that a new generation without a device gives a DDEATH
 * for it and fresh births for the rest.
 */
#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"
#include "mqtt/SparkplugPayload.pb.h"
#include "mqtt/SparkplugSession.h"
#include "mqtt/SparkplugTopology.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvel::test {
namespace {

// One message as the sink received it, with the payload already decoded.
struct Sent {
  QString topic;
  sparkplug::Payload payload;
};

// Records what the session sends; refuses while `down`.
class RecordingSink final : public SparkplugSink {
 public:
  bool down = false;
  std::vector<Sent> sent;
  std::vector<QByteArray> kept;

  // While down, this returns false and records nothing, so the session sees a failed send.
  // Otherwise the bytes must parse as a Payload or the test fails. The third argument is ignored.
  bool send(const QString& topic, const std::string& payload, const QByteArray&) override {
    if (down) return false;
    Sent s{topic, {}};
    EXPECT_TRUE(s.payload.ParseFromString(payload));
    sent.push_back(std::move(s));
    return true;
  }
  // Kept records are stored unchanged, so a test can hand them back to replay.
  void keep(const QByteArray& record) override { kept.push_back(record); }
};

// These are indexes into parameterDefs, values and qualities, and bit positions in paramMask.
constexpr int kLevel = 1, kTemperature = 2;

class SparkplugSessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<Configuration> configuration = std::make_unique<Configuration>();
  DeviceCatalog catalog;
  SparkplugSession session{QStringLiteral("Plant"), QStringLiteral("site1")};
  RecordingSink sink;

  void SetUp() override {
    // These names become the metric names that births carry.
    setFixedName(catalog.parameterDefs[kLevel].name, u"Уровень");
    setFixedName(catalog.parameterDefs[kTemperature].name, u"Температура");
    configuration->appendPoint(u"Цех/1", "/dev/null", 1.0f, 1);
    // The first device watches both parameters, mask (1<<1)|(1<<2) = 6. The second watches only
    // the level, mask 2.
    configuration->appendDevice(0, u"Бак #1", 0, 1, (1u << kLevel) | (1u << kTemperature));
    configuration->appendDevice(0, u"Бак 2", 0, 2, 1u << kLevel);
    // Both devices start unread, which is why the first DBIRTH metric is null with
    // QualityNotConnected.
    for (int d = 0; d < 2; ++d) {
      std::fill(std::begin(configuration->points[0].devices[d].values),
                std::end(configuration->points[0].devices[d].values), NoValue);
      std::fill(std::begin(configuration->points[0].devices[d].qualities),
                std::end(configuration->points[0].devices[d].qualities),
                static_cast<std::int16_t>(QualityNotConnected));
    }
    adopt(1);
  }

  // The sink goes along so the session can send the deaths and births that a changed topology
  // causes.
  void adopt(std::uint64_t generation) {
    session.adopt(buildSparkplugTopology(*configuration, catalog, generation, 1000), 1000, {}, 7, sink);
  }

  // The change carries the session's current generation, and its watched mask comes from the
  // device. Only the level and temperature are given good quality; every other parameter stays
  // NoValue and not connected.
  StoreChange answer(int device, float level, float temperature, std::int64_t atMs) const {
    StoreChange change;
    change.generation = session.generation();
    change.device = static_cast<std::int16_t>(device);
    change.watched = configuration->points[0].devices[device].paramMask;
    change.utcMs = atMs;
    std::fill(std::begin(change.qualities), std::end(change.qualities), static_cast<std::int16_t>(QualityNotConnected));
    std::fill(std::begin(change.values), std::end(change.values), NoValue);
    change.values[kLevel] = level;
    change.values[kTemperature] = temperature;
    change.qualities[kLevel] = change.qualities[kTemperature] = QualityGood;
    return change;
  }
};

TEST_F(SparkplugSessionTest, BirthsNameEveryGaugeAndDataCarriesOnlyWhatChanged) {
  ASSERT_TRUE(session.births(7, 2000, {{QStringLiteral("Диагностика/Цех/1/Ответов принято"), 1, 5}}, sink));
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_EQ(sink.sent[0].topic, QStringLiteral("spBv1.0/Plant/NBIRTH/site1"));
  EXPECT_EQ(sink.sent[0].payload.seq(), 0u);
  EXPECT_EQ(sink.sent[1].topic, QStringLiteral("spBv1.0/Plant/DBIRTH/site1/Цех_1.Бак _1"));
  const sparkplug::Payload& birth = sink.sent[1].payload;
  EXPECT_EQ(birth.seq(), 1u);
  ASSERT_EQ(birth.metrics_size(), 2);
  EXPECT_EQ(birth.metrics(0).name(), "Уровень");
  EXPECT_EQ(birth.metrics(0).datatype(), sparkplug::Float);
  EXPECT_TRUE(birth.metrics(0).is_null());  // nothing read yet
  EXPECT_EQ(birth.metrics(0).properties().values(0).int_value(), static_cast<std::uint32_t>(QualityNotConnected));
  const std::uint64_t levelAlias = birth.metrics(0).alias();

  sink.sent.clear();
  session.apply(answer(0, 1.5f, 20.0f, 3000), sink);
  // The first apply sends both metrics. This one sends only the temperature, because the level is
  // still 1.5.
  session.apply(answer(0, 1.5f, 21.0f, 3100), sink);  // the level held still
  session.apply(answer(0, 1.5f, 21.0f, 3200), sink);  // nothing changed: no message
  ASSERT_EQ(sink.sent.size(), 2u);
  EXPECT_EQ(sink.sent[0].topic, QStringLiteral("spBv1.0/Plant/DDATA/site1/Цех_1.Бак _1"));
  EXPECT_EQ(sink.sent[0].payload.metrics_size(), 2);
  EXPECT_EQ(sink.sent[0].payload.metrics(0).alias(), levelAlias);
  EXPECT_FALSE(sink.sent[0].payload.metrics(0).has_name());
  EXPECT_EQ(sink.sent[0].payload.metrics(0).float_value(), 1.5f);
  EXPECT_EQ(sink.sent[0].payload.metrics(0).timestamp(), 3000u);
  ASSERT_EQ(sink.sent[1].payload.metrics_size(), 1);
  EXPECT_EQ(sink.sent[1].payload.metrics(0).float_value(), 21.0f);
  EXPECT_EQ(sink.sent[1].payload.seq(), sink.sent[0].payload.seq() + 1);
  EXPECT_TRUE(sink.kept.empty());
}

TEST_F(SparkplugSessionTest, SeqWrapsAfter255) {
  ASSERT_TRUE(session.births(7, 2000, {}, sink));  // seq 0, 1, 2
  // Each call has a new level, so each one sends a DDATA. Three hundred messages after seq 2 take
  // the count past 255, so it must wrap to 0.
  for (int i = 0; i < 300; ++i) session.apply(answer(0, static_cast<float>(i), 0, 3000 + i), sink);
  for (std::size_t i = 1; i < sink.sent.size(); ++i)
    EXPECT_EQ(sink.sent[i].payload.seq(), (sink.sent[i - 1].payload.seq() + 1) % 256) << i;
}

TEST_F(SparkplugSessionTest, WhatCannotGoLiveIsKeptAndLaterSentHistoricalByName) {
  // The change arrives before any birth, so it is kept. The failed send at 5000 is kept too, which
  // makes two records.
  session.apply(answer(0, 1.0f, 20.0f, 3000), sink);  // not born yet
  ASSERT_TRUE(session.births(7, 4000, {}, sink));
  sink.down = true;
  session.apply(answer(0, 2.0f, 20.0f, 5000), sink);  // the send fails
  EXPECT_FALSE(session.born());
  ASSERT_EQ(sink.kept.size(), 2u);

  sink.down = false;
  ASSERT_TRUE(session.births(7, 6000, {}, sink));
  sink.sent.clear();
  for (const QByteArray& record : sink.kept) {
    bool skipped = true;
    // After the rebirth, replay sends each record by name with no alias, flagged historical, with
    // its original timestamp. Its seq follows the NBIRTH at 0 and the DBIRTHs at 1 and 2.
    EXPECT_TRUE(session.replay(record, 7000, sink, skipped));
    EXPECT_FALSE(skipped);
  }
  ASSERT_EQ(sink.sent.size(), 2u);
  const sparkplug::Metric& first = sink.sent[0].payload.metrics(0);
  EXPECT_TRUE(first.is_historical());
  EXPECT_EQ(first.name(), "Уровень");
  EXPECT_FALSE(first.has_alias());
  EXPECT_EQ(first.timestamp(), 3000u);
  EXPECT_EQ(first.float_value(), 1.0f);
  EXPECT_EQ(sink.sent[1].payload.metrics(0).float_value(), 2.0f);
  EXPECT_EQ(sink.sent[0].payload.seq(), 3u);  // after NBIRTH 0 and two DBIRTHs
  EXPECT_EQ(sink.sent[1].payload.seq(), 4u);
}

TEST_F(SparkplugSessionTest, AGaugeThatGoesAwayDiesAndTheRestAreBornAgain) {
  ASSERT_TRUE(session.births(7, 2000, {}, sink));
  // A separate refusing sink captures a kept record for the second device without touching sink.
  // The failed send drops the session's birth, so births are sent again at 2600.
  const QByteArray keptForGone = [&] {
    RecordingSink offline;
    offline.down = true;
    session.apply(answer(1, 3.0f, 0, 2500), offline);
    return offline.kept.at(0);
  }();
  ASSERT_TRUE(session.births(7, 2600, {}, sink));
  sink.sent.clear();
  configuration->removeDevice(0, 1);
  // Generation 2 no longer has the second device. The session sends a DDEATH for it, then an
  // NBIRTH and a DBIRTH for the device that remains.
  adopt(2);
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_EQ(sink.sent[0].topic, QStringLiteral("spBv1.0/Plant/DDEATH/site1/Цех_1.Бак 2"));
  EXPECT_EQ(sink.sent[1].topic, QStringLiteral("spBv1.0/Plant/NBIRTH/site1"));
  EXPECT_EQ(sink.sent[2].topic, QStringLiteral("spBv1.0/Plant/DBIRTH/site1/Цех_1.Бак _1"));
  // Kept data of the gauge that went away has no birth to belong to: skipped.
  bool skipped = false;
  EXPECT_TRUE(session.replay(keptForGone, 3000, sink, skipped));
  EXPECT_TRUE(skipped);
}

}  // namespace
}  // namespace kvel::test
