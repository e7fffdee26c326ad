#include "mqtt/MessageSpool.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace kvel::test {
namespace {

class MessageSpoolTest : public ::testing::Test {
 protected:
  TempFolder temp;
  QString folder() const { return temp.file(QStringLiteral("spool")); }

  static QByteArray record(int n) { return QByteArray::number(n) + QByteArray(100, 'x'); }

  // What a fresh spool on the folder hands out, front to back, sending each.
  std::vector<int> drain() {
    MessageSpool spool(folder(), 64 << 20);
    EXPECT_TRUE(spool.open());
    std::vector<int> numbers;
    QByteArray r;
    while (spool.front(r)) {
      numbers.push_back(r.left(r.indexOf('x')).toInt());
      spool.pop();
    }
    return numbers;
  }

  QString lastSegment() const {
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
    EXPECT_EQ(spool.records(), 4);
  }
  EXPECT_EQ(drain(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_TRUE(drain().empty());
}

TEST_F(MessageSpoolTest, TornOrDamagedTailCostsOnlyItself) {
  const struct {
    const char* what;
    int cutBytes;        // taken off the end of the file
    int flipAtFromEnd;   // a byte changed this far from the end; 0 none
  } cases[] = {{"write cut short by a kill", 7, 0}, {"damaged last record", 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder()).removeRecursively();
    {
      MessageSpool spool(folder(), 64 << 20);
      ASSERT_TRUE(spool.open());
      for (int n = 1; n <= 3; ++n) spool.append(record(n));
    }
    QFile file(lastSegment());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    if (c.cutBytes) file.resize(file.size() - c.cutBytes);
    if (c.flipAtFromEnd) {
      file.seek(file.size() - c.flipAtFromEnd);
      file.write("Z");
    }
    file.close();
    EXPECT_EQ(drain(), (std::vector<int>{1, 2}));
  }
}

TEST_F(MessageSpoolTest, PastItsLimitTheOldestGoAndAreCounted) {
  MessageSpool spool(folder(), 64 << 10);  // the smallest segment: 64 KiB, so one segment
  ASSERT_TRUE(spool.open());
  std::int64_t dropped = 0;
  const int total = 2000;  // about 230 KiB of records
  for (int n = 1; n <= total; ++n) dropped += spool.append(record(n));
  EXPECT_GT(dropped, 0);
  EXPECT_LE(spool.bytes(), 64 << 10);
  EXPECT_EQ(spool.records() + dropped, total);
  QByteArray r;
  ASSERT_TRUE(spool.front(r));
  EXPECT_EQ(r.left(r.indexOf('x')).toInt(), dropped + 1);
}

}  // namespace
}  // namespace kvel::test
