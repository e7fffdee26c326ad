/*
 * Tests MessageSpool's on-disk queue: records are appended, read with front and removed with pop.
 * It also checks how a fresh spool on the same folder recovers after a reopen, after damage to a
 * segment or the head file, and after overflow. fill writes numbered records with one spool and
 * drain reads them back with another, so every check crosses a close and reopen. offsetOf and
 * lastSegment let a test damage bytes at a record's exact place.
 */
#include "mqtt/MessageSpool.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace kvel::test {
namespace {

class MessageSpoolTest : public ::testing::Test {
 protected:
  TempFolder temp;
  QString folder() const { return temp.file(QStringLiteral("spool")); }

  // A record is its number followed by 100 'x', e.g. record(12) is 102 bytes; the number is parsed
  // back from the text before the first 'x'.
  static QByteArray record(int n) { return QByteArray::number(n) + QByteArray(100, 'x'); }

  std::vector<QString> notes;

  // What a fresh spool on the folder hands out, front to back, sending each; what it said
  // goes to notes.
  std::vector<int> drain() {
    // A 64 MiB limit is far above what these tests write, so nothing is dropped while draining.
    MessageSpool spool(folder(), 64 << 20);
    spool.setNote([this](const QString& text) { notes.push_back(text); });
    EXPECT_TRUE(spool.open());
    // The count announced after opening must equal what is actually read back, so a recovered
    // spool may not count damaged records.
    const std::int64_t announced = spool.records();
    std::vector<int> numbers;
    QByteArray r;
    while (spool.front(r)) {
      numbers.push_back(r.left(r.indexOf('x')).toInt());
      // Popping marks the record sent; a record read with front but not popped comes again after a
      // reopen.
      spool.pop();
    }
    EXPECT_EQ(announced, static_cast<std::int64_t>(numbers.size()));
    return numbers;
  }

  void fill(int count) {
    MessageSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    // append returns how many old records it dropped, so 0 means all are kept.
    for (int n = 1; n <= count; ++n) ASSERT_EQ(spool.append(record(n)), 0);
  }

  // Where record n begins in the one segment fill() made: each has a frame of 12 bytes.
  static qint64 offsetOf(int n) {
    qint64 offset = 0;
    // Records 1 to 9 are 101 bytes each, so offsetOf(3) = 2 × (12 + 101) = 226.
    for (int k = 1; k < n; ++k) offset += 12 + record(k).size();
    return offset;
  }

  QString lastSegment() const {
    // Entries are sorted by name and the last one is taken; fill writes only one segment.
    const QStringList names = QDir(folder()).entryList({QStringLiteral("*.mqs")}, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : QDir(folder()).filePath(names.last());
  }
};

TEST_F(MessageSpoolTest, WhatWasSentStaysSentAcrossAReopenAndTheRestComesInOrder) {
  {
    MessageSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(spool.append(record(n)), 0);
    QByteArray r;
    ASSERT_TRUE(spool.front(r));
    spool.pop();
    ASSERT_TRUE(spool.front(r));  // read, not sent: it must come again
    // The record that was read but not popped still counts, leaving 4 of 5.
    EXPECT_EQ(spool.records(), 4);
  }
  EXPECT_EQ(drain(), (std::vector<int>{2, 3, 4, 5}));
  // The first drain's pops persisted, so a second reopen finds nothing.
  EXPECT_TRUE(drain().empty());
}

// For example, allBut(12, {7, 8}) gives 1 to 6 and 9 to 12.
std::vector<int> allBut(int count, std::vector<int> lost) {
  std::vector<int> kept;
  for (int n = 1; n <= count; ++n)
    if (std::find(lost.begin(), lost.end(), n) == lost.end()) kept.push_back(n);
  return kept;
}

TEST_F(MessageSpoolTest, DamageFoundAtStartCostsOnlyTheRecordsItHitsAndIsSaidOnce) {
  constexpr int kCount = 12;
  // Each case damages the single segment or the head file after fill(12); only the records the
  // damage touches may be lost, and damage to the head loses none.
  const struct {
    const char* what;
    std::function<void(QFile& segment, QFile& head)> damage;
    std::vector<int> lost;
  } cases[] = {
      {"write cut short by a kill", [](QFile& f, QFile&) { f.resize(f.size() - 7); }, {12}},
      {"a bit flipped in a record's body",
       [](QFile& f, QFile&) {
         // Offset 20 lies inside record 5's body, past its 12-byte frame. peek does not move the
         // position, so the write replaces that same byte with one bit flipped.
         f.seek(offsetOf(5) + 20);
         const char byte = f.peek(1).at(0);
         f.write(QByteArray(1, static_cast<char>(byte ^ 0x10)));
       },
       {5}},
      {"a frame's mark damaged",
       [](QFile& f, QFile&) {
         f.seek(offsetOf(3));
         f.write("X");
       },
       {3}},
      {"a stretch zeroed across two records",
       [](QFile& f, QFile&) {
         f.seek(offsetOf(7) + 30);
         // Record 7 spans 113 bytes, so zeroing 113 bytes from 30 bytes into it ends 30 bytes into
         // record 8.
         f.write(QByteArray(static_cast<int>(offsetOf(8) - offsetOf(7)), '\0'));  // to the middle of 8
       },
       {7, 8}},
      {"the middle zeroed to the end",
       [](QFile& f, QFile&) {
         f.seek(offsetOf(10));
         // Records 10 to 12 take 114 bytes each, so 300 zeroed bytes cover 10 and 11 and end 72
         // bytes into 12.
         f.write(QByteArray(300, '\0'));
       },
       {10, 11, 12}},
      {"a head of noise",
       [](QFile&, QFile& h) {
         h.resize(0);
         h.write(QByteArray(16, '\x7F'));
       },
       {}},
      {"a head cut short", [](QFile&, QFile& h) { h.resize(5); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is wiped so that each case starts without files left by the one before.
    QDir(folder()).removeRecursively();
    notes.clear();
    fill(kCount);
    {
      QFile segment(lastSegment());
      QFile head(QDir(folder()).filePath(QStringLiteral("head")));
      // The QFiles close at the end of this scope, so the damage is on disk before drain opens the
      // spool.
      ASSERT_TRUE(segment.open(QIODevice::ReadWrite) && head.open(QIODevice::ReadWrite));
      c.damage(segment, head);
    }
    EXPECT_EQ(drain(), allBut(kCount, c.lost));
    EXPECT_EQ(notes.size(), 1u) << (notes.empty() ? std::string() : notes.back().toStdString());
    notes.clear();
    EXPECT_TRUE(drain().empty());  // the damage is passed once: nothing comes again
    EXPECT_TRUE(notes.empty());
  }
}

TEST_F(MessageSpoolTest, AHeadPastSentRecordsIsKeptAndTheRestComes) {
  fill(4);
  {
    MessageSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    QByteArray r;
    ASSERT_TRUE(spool.front(r));
    spool.pop();
  }
  EXPECT_EQ(drain(), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(notes.empty());
}

TEST_F(MessageSpoolTest, PastItsLimitTheOldestGoAndAreCounted) {
  MessageSpool spool(folder(), 64 << 10);  // the smallest segment: 64 KiB, so one segment
  ASSERT_TRUE(spool.open());
  std::int64_t dropped = 0;
  const int total = 2000;  // about 230 KiB of records
  for (int n = 1; n <= total; ++n) dropped += spool.append(record(n));
  EXPECT_GT(dropped, 0);
  EXPECT_LE(spool.bytes(), 64 << 10);
  // At most two of the newest records' worth of room, 2 × 116 bytes, is left unused.
  EXPECT_GT(spool.bytes(), (64 << 10) - 2 * (12 + record(total).size())) << "only as many go as the newest needs";
  // Every appended record is either still queued or counted as dropped.
  EXPECT_EQ(spool.records() + dropped, total);
  QByteArray r;
  ASSERT_TRUE(spool.front(r));
  // The oldest records go first, so the front is the first one not dropped.
  EXPECT_EQ(r.left(r.indexOf('x')).toInt(), dropped + 1);
}

}  // namespace
}  // namespace kvel::test
