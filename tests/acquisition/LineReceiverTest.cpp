#include "acquisition/LineReceiver.h"
#include "acquisition/Protocol.h"
#include "tests/support/QtPrinters.h"
#include "tools/simulator/ResponseEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvel {
namespace {

struct Counts : LineReceiver::Events {
  void frameComplete(const std::uint8_t* frame, int length, bool checksumMatches) override {
    if (checksumMatches)
      good.append(QByteArray(reinterpret_cast<const char*>(frame), length));
    else
      ++badChecksums;
  }
  void bytesDiscarded(int count) override { discarded += count; }

  QList<QByteArray> good;
  int badChecksums = 0;
  int discarded = 0;
};

QByteArray answerOf(std::uint8_t address) { return sim::BuildResponse(address, 0x81, {{0, 1.0f}, {2, 3.0f}}); }

QByteArray corrupt(QByteArray frame) {
  frame.back() = static_cast<char>(frame.back() + 1);
  return frame;
}

struct Piece {
  std::int64_t atMs;
  QByteArray bytes;
};

// Several answers, each arriving some time after the last: the stream a line would carry.
std::vector<Piece> answersEvery(int intervalMs, int count, std::int64_t fromMs) {
  std::vector<Piece> pieces;
  for (int i = 0; i < count; ++i)
    pieces.push_back({fromMs + std::int64_t{i} * intervalMs, answerOf(static_cast<std::uint8_t>(10 + i))});
  return pieces;
}

TEST(LineReceiverTest, NoiseCostsNoMoreThanTheFrameItLandsIn) {
  const QByteArray a = answerOf(1);
  const QByteArray stray = QByteArray::fromHex("B501F4");
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    int goodFrames;
    int badChecksums;
    int discarded;
  };
  std::vector<Case> cases = {
      {"whole", {{0, a}}, 1, 0, 0},
      {"split with short pauses", {{0, a.left(3)}, {30, a.mid(3, 5)}, {60, a.mid(8)}}, 1, 0, 0},
      {"split by a pause longer than the gap",
       {{0, a.left(6)}, {kInterByteGapMs + 1, a.mid(6, 3)}, {kInterByteGapMs + 30, a.mid(9)}},
       0,
       0,
       13},
      // The thread was busy: the rest waited in the driver and arrives in one event.
      {"rest held while the thread was busy", {{0, a.left(6)}, {5000, a.mid(6) + answerOf(2)}}, 2, 0, 0},
      {"late and whole, after a stray start", {{0, stray}, {2000, a}}, 1, 0, 3},
      {"noise before the answer", {{0, QByteArray::fromHex("00FF12") + a}}, 1, 0, 3},
      {"wrong checksum", {{0, corrupt(a)}, {10, answerOf(2)}}, 1, 1, 13},
      {"length over 244", {{0, QByteArray::fromHex("B501F5") + a}}, 1, 0, 3},
  };
  // A stray start with a long length in front of answers: those behind it are found again
  // once the pause or the false frame's checksum gives it up, whatever the poll period.
  for (int interval : {kInterByteGapMs + 150, 50}) {
    std::vector<Piece> pieces = answersEvery(interval, 25, 0);
    pieces.front().bytes.prepend(stray);
    const bool paused = interval > kInterByteGapMs;
    cases.push_back({paused ? "stray start, answers a pause apart" : "stray start, answers 50 ms apart",
                     std::move(pieces), 25, paused ? 0 : 1, 3});
  }

  for (const Case& c : cases) {
    LineReceiver receiver;
    Counts counts;
    for (const Piece& piece : c.pieces) {
      receiver.feed(reinterpret_cast<const std::uint8_t*>(piece.bytes.constData()),
                    static_cast<std::size_t>(piece.bytes.size()), piece.atMs, counts);
    }
    EXPECT_EQ(counts.good.size(), c.goodFrames) << c.what;
    EXPECT_EQ(counts.badChecksums, c.badChecksums) << c.what;
    EXPECT_EQ(counts.discarded, c.discarded) << c.what;
    for (const QByteArray& frame : counts.good) EXPECT_EQ(frame.size(), a.size()) << c.what;
  }
}

// Polling as the scheduler does it, 100 ms a request, each answer arriving before the next
// request: every answer must be delivered in its own event, whatever came before it.
TEST(LineReceiverTest, TheRequestJustWrittenBoundsTheFrameAndEndsHalfOnes) {
  const QByteArray stray = QByteArray::fromHex("B501F4");
  const int answerData = answerOf(1).at(2);
  struct Case {
    const char* what;
    QByteArray before;  // in the event of the first answer, ahead of it
    QByteArray alone;   // an event of its own, before the first answer
    int badChecksums;
    int discarded;
  };
  const Case cases[] = {
      {"stray start announcing more than the request can bring", stray, {}, 0, 3},
      {"stray start at the largest length the request allows",
       QByteArray::fromHex("B501") + char(answerData),
       {},
       1,
       3},
      {"half an answer when the next request is written", {}, answerOf(9).left(6), 0, 6},
  };
  for (const Case& c : cases) {
    LineReceiver receiver;
    Counts counts;
    std::int64_t now = 0;
    const auto feed = [&](const QByteArray& bytes) {
      receiver.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                    now, counts);
    };
    if (!c.alone.isEmpty()) feed(c.alone);
    for (int i = 0; i < 20; ++i) {
      now += 100;
      receiver.requestWritten(answerData, counts);
      feed((i == 0 ? c.before : QByteArray()) + answerOf(static_cast<std::uint8_t>(10 + i)));
      ASSERT_EQ(counts.good.size(), i + 1) << c.what << ": answer " << i << " not delivered on arrival";
    }
    EXPECT_EQ(counts.badChecksums, c.badChecksums) << c.what;
    EXPECT_EQ(counts.discarded, c.discarded) << c.what;
  }
}

TEST(LineReceiverTest, ResetForgetsHalfAFrame) {
  LineReceiver receiver;
  Counts counts;
  const QByteArray a = answerOf(1);
  receiver.feed(reinterpret_cast<const std::uint8_t*>(a.constData()), 5, 0, counts);
  receiver.reset();
  receiver.feed(reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size()), 1, counts);
  EXPECT_EQ(counts.good.size(), 1);
}

}  // namespace
}  // namespace kvel
