#pragma once

#include "FakeItemServer.h"
#include "UaTestClient.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingLog.h"

#include "opc/ua/services/UaServer.h"

#include <gtest/gtest.h>

namespace kvel::test {

// A UaServer over three items on a hand-driven clock, with clients that talk to it in memory.
class UaServerFixture : public ::testing::Test {
 public:
  static std::vector<QString> itemIds() {
    return {QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Давление"),
            QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Температура"),
            QStringLiteral("COM2(Цех 2).ДТ(Термометр №7).Температура")};
  }
  static ua::UaServerLimits smallLimits() {
    ua::UaServerLimits limits;
    limits.transport.receiveBufferSize = 8192;
    limits.transport.sendBufferSize = 8192;
    limits.transport.maxChunkCount = 4;
    limits.transport.maxMessageSize = 16384;
    // Every test client comes from one address; the test of the cap per address sets its own.
    limits.maxChannelsPerPeer = limits.maxChannels;
    limits.maxSessionsPerPeer = limits.maxSessions;
    return limits;
  }

 protected:
  explicit UaServerFixture(ua::UaServerLimits limits = smallLimits())
      : m_items(itemIds()), m_server(m_items, m_clock, m_log, limits, QStringLiteral("opc.tcp://localhost:4840")) {}

  // A client with an open channel and an activated session.
  std::unique_ptr<UaTestClient> sessionClient() {
    auto client = std::make_unique<UaTestClient>(m_server);
    EXPECT_TRUE(client->connect());
    EXPECT_TRUE(client->openSession());
    return client;
  }

  ManualClock m_clock;
  RecordingLog m_log;
  FakeItemServer m_items;
  ua::UaServer m_server;
};

}  // namespace kvel::test
