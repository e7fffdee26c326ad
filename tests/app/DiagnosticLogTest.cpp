/*
 * Tests the diagnostic log. It first covers the helpers that build file names, line stamps and the
 * locale-dependent first line, then DiagnosticLog itself, driven by a manual clock that stands
 * still unless advanced. Open makes a log folder and a file named from the clock, never replacing
 * an existing file. writeLine adds stamped Windows-1251 lines, moves to a new file at a size limit
 * and removes the oldest logs beyond a total. Failures are reported once and the lost lines are
 * counted. logFiles and checkedMessages read the files back in suffix order, while UnusableFolder,
 * FileSizeLimit and StandardErrorPipe cause and watch failures.
 */
#include "app/DiagnosticLog.h"
#include "core/Win1251.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kvel {
namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST(LogNamesTest, FieldsWithoutLeadingZerosAndASuffixForLaterCandidates) {
  // Year, month, day, hour, minute and second are run together unpadded, e.g. 2012-01-01 10:01:05
  // gives 2012 1 1 10 1 5. Since 11 January and 1 November at 10:05:05 both give 20111111055,
  // later candidates take _2, _3.
  const std::tuple<QDateTime, int, const char*> cases[] = {
      {at(2011, 3, 29, 8, 7, 6), 1, "2011329876.txt"},         {at(2012, 1, 1, 10, 1, 5), 1, "2012111015.txt"},
      {at(2012, 1, 1, 10, 10, 5), 1, "20121110105.txt"},       {at(2011, 1, 11, 10, 5, 5), 1, "20111111055.txt"},
      {at(2011, 11, 1, 10, 5, 5), 2, "20111111055_2.txt"},     {at(2011, 11, 1, 10, 5, 5), 3, "20111111055_3.txt"},
      {at(2011, 12, 31, 23, 59, 59), 1, "20111231235959.txt"},
  };
  for (const auto& [start, attempt, name] : cases)
    EXPECT_EQ(logFileName(start, attempt), QLatin1StringView(name)) << name;
}

TEST(LogNamesTest, StampsHaveNoLeadingZerosAnywhere) {
  // Day/month/year hour:minute:second.milliseconds then " - ", with nothing padded: 45 ms prints
  // as .45 and 5 ms as .5.
  const std::pair<QDateTime, const char*> cases[] = {
      {at(2011, 3, 29, 8, 7, 6, 45), "29/3/2011 8:7:6.45 - "},
      {at(2011, 3, 29, 8, 7, 6, 5), "29/3/2011 8:7:6.5 - "},
      {at(2012, 1, 1, 0, 0, 0, 0), "1/1/2012 0:0:0.0 - "},
      {at(2012, 12, 31, 23, 59, 59, 999), "31/12/2012 23:59:59.999 - "},
  };
  for (const auto& [time, stamp] : cases) EXPECT_EQ(logStamp(time), QLatin1StringView(stamp)) << stamp;
}

TEST(LogNamesTest, FirstLineFollowsTheLocale) {
  const QDateTime start = at(2011, 3, 29, 8, 7, 6, 45);
  EXPECT_EQ(logFirstLine(start, QLocale(QLocale::Russian, QLocale::Russia)), QStringLiteral("29.03.2011 08:07:06"));
  EXPECT_TRUE(logFirstLine(start, QLocale(QLocale::English, QLocale::UnitedStates))
                  .startsWith(QStringLiteral("3/29/11 8:07:06")));
}

class DiagnosticLogTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::ScriptedOperator op;
  test::ManualClock clock;  // 29 March 2011 08:07:06.045
  // The log takes its file names and every stamp from this clock.
  DiagnosticLog log{clock};

  QString logPath(const char* name) const {
    return QDir(folder.file(QStringLiteral("log"))).filePath(QLatin1StringView(name));
  }
  QByteArray logBytes(const char* name) const { return folder.read(QStringLiteral("log/") + QLatin1StringView(name)); }
};

TEST_F(DiagnosticLogTest, WritesTheFirstLineThenStampedLinesInWindows1251WithLineFeeds) {
  ASSERT_TRUE(log.open(folder.path(), op));
  EXPECT_TRUE(log.isOn());
  EXPECT_EQ(log.filePath(), logPath("2011329876.txt"));
  // hexBytes writes each byte as two upper-case digits followed by a space, hence the blank before
  // the line end below.
  const std::uint8_t frame[] = {0xB5, 0x01, 0x02, 0x2F, 0x00, 0x02, 0x34};
  log.writeLine(QStringLiteral("Записано в порт COM3: ") + hexBytes(frame, sizeof frame));
  // One second later, so the second stamp reads 8:7:7.45.
  clock.advance(1000);
  log.writeLine(QStringLiteral("INSERT в БД"));
  log.close();
  EXPECT_FALSE(log.isOn());
  // Dropped: the expected bytes below hold only the two stamped lines.
  log.writeLine(QStringLiteral("after close"));

  // The first line follows the system locale, and every line ends in a bare line feed.
  const QByteArray expected =
      toWin1251(logFirstLine(at(2011, 3, 29, 8, 7, 6, 45), QLocale::system())) + "\n" +
      toWin1251(QStringLiteral("29/3/2011 8:7:6.45 - Записано в порт COM3: B5 01 02 2F 00 02 34 \n")) +
      toWin1251(QStringLiteral("29/3/2011 8:7:7.45 - INSERT в БД\n"));
  EXPECT_EQ(logBytes("2011329876.txt"), expected);
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(DiagnosticLogTest, AnExistingLogIsNeverReplacedALaterStartTakesTheNextSuffix) {
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("log")));
  folder.write(QStringLiteral("log/2011329876.txt"), "earlier start\n");
  // The name for this start is taken, so open moves on to _2 and leaves that file's text alone.
  ASSERT_TRUE(log.open(folder.path(), op));
  EXPECT_EQ(log.filePath(), logPath("2011329876_2.txt"));

  DiagnosticLog restarted{clock};  // a Restart within the same second, the first file still open
  ASSERT_TRUE(restarted.open(folder.path(), op));
  // A name held by a log that is still open is skipped as well, giving _3.
  EXPECT_EQ(restarted.filePath(), logPath("2011329876_3.txt"));
  restarted.writeLine(QStringLiteral("x"));
  log.writeLine(QStringLiteral("y"));

  EXPECT_EQ(logBytes("2011329876.txt"), "earlier start\n");
  EXPECT_TRUE(logBytes("2011329876_2.txt").endsWith("- y\n"));
  EXPECT_TRUE(logBytes("2011329876_3.txt").endsWith("- x\n"));
}

TEST_F(DiagnosticLogTest, AMissingLogFolderIsCreated) {
  ASSERT_TRUE(log.open(folder.path(), op));
  EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("log"))).isDir());
  EXPECT_TRUE(QFileInfo::exists(logPath("2011329876.txt")));
}

TEST_F(DiagnosticLogTest, WithoutAPossibleFolderTheOperatorIsToldOnceAndTheLogStaysOff) {
  // A plain file named log stops the folder from being made; open fails with one error, and later
  // writes leave that file as it was.
  folder.write(QStringLiteral("log"), "a file where the folder should be");
  EXPECT_FALSE(log.open(folder.path(), op));
  EXPECT_FALSE(log.isOn());
  EXPECT_EQ(op.errors().size(), 1);
  log.writeLine(QStringLiteral("lost"));
  EXPECT_EQ(folder.read(QStringLiteral("log")), "a file where the folder should be");
}

TEST_F(DiagnosticLogTest, ALogThatIsNeverOpenedTouchesNothing) {
  EXPECT_FALSE(log.isOn());
  log.writeLine(QStringLiteral("nothing"));
  EXPECT_EQ(log.filePath(), QString());
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Every file of the log folder with its text, in the order of the suffix ("_2" after none,
// "_10" after "_9"); files of other names last.
std::vector<std::pair<QString, QByteArray>> logFiles(const test::TempFolder& folder) {
  std::vector<std::pair<QString, QByteArray>> files;
  for (const QString& name : QDir(folder.file(QStringLiteral("log"))).entryList(QDir::Files))
    files.emplace_back(name, folder.read(QStringLiteral("log/") + name));
  // Sort key: a .txt name without _ counts as 1 so it comes before _2, _10 reads as 10 once .txt
  // is chopped, and other names sort last. stable_sort keeps directory order among equal keys.
  const auto suffix = [](const QString& name) {
    if (!name.endsWith(QLatin1String(".txt"))) return INT_MAX;
    const qsizetype mark = name.indexOf(u'_');
    return mark < 0 ? 1 : name.mid(mark + 1).chopped(4).toInt();
  };
  std::stable_sort(files.begin(), files.end(),
                   [&](const auto& a, const auto& b) { return suffix(a.first) < suffix(b.first); });
  return files;
}

qsizetype countNamed(const std::vector<std::pair<QString, QByteArray>>& files, const QString& name) {
  return std::count_if(files.begin(), files.end(), [&](const auto& file) { return file.first == name; });
}

TEST_F(DiagnosticLogTest, AFullFileContinuesWithTheNextSuffixAndTheOldestGoBeyondTheTotal) {
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("log")));
  folder.write(QStringLiteral("log/201032887.txt"), QByteArray(300, 'x'));  // an earlier start
  QFile earlier(folder.file(QStringLiteral("log/201032887.txt")));
  ASSERT_TRUE(earlier.open(QIODevice::ReadWrite));
  // Dated a year before the clock's start, so this is the oldest log in the folder.
  ASSERT_TRUE(earlier.setFileTime(QDateTime(QDate(2010, 3, 28), QTime(8, 7)), QFileDevice::FileModificationTime));
  earlier.close();
  folder.write(QStringLiteral("log/notes.md"), QByteArray(5000, 'n'));  // not a log: never removed

  // The checks below hold each file to 200 bytes and all log files together to 700.
  log.setLimits({200, 700});
  ASSERT_TRUE(log.open(folder.path(), op));
  // Numbers are padded to four digits so that right(4) reads them back.
  for (int i = 0; i < 40; ++i) log.writeLine(QStringLiteral("строка %1").arg(i, 4, 10, QLatin1Char('0')));
  log.close();

  const auto files = logFiles(folder);
  // The earlier log is removed to keep within the total, while notes.md, several times larger than
  // the total, is neither removed nor counted in it.
  EXPECT_EQ(countNamed(files, QStringLiteral("201032887.txt")), 0);
  EXPECT_EQ(folder.read(QStringLiteral("log/notes.md")).size(), 5000);
  qint64 total = 0;
  int expectedNext = -1;
  QStringList names;
  for (const auto& [name, bytes] : files) {
    if (name == QLatin1String("notes.md")) continue;
    names << name;
    total += bytes.size();
    EXPECT_LE(bytes.size(), 200) << name.toStdString();
    // Each file opens with a first line of its own and holds whole lines.
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_FALSE(lines.first().contains(" - ")) << name.toStdString();
    EXPECT_TRUE(bytes.endsWith('\n'));
    // Skips the date line and the empty piece after the last line feed. Numbers must run on with
    // no gap from file to file in suffix order.
    for (qsizetype k = 1; k + 1 < lines.size(); ++k) {
      const int number = lines[k].right(4).toInt();
      if (expectedNext >= 0) {
        EXPECT_EQ(number, expectedNext) << name.toStdString();
      }
      expectedNext = number + 1;
    }
  }
  EXPECT_LE(total, 700);
  // The last line kept is number 39, so lines are dropped only from the oldest end.
  EXPECT_EQ(expectedNext, 40);  // the newest lines are all kept
  EXPECT_GE(names.size(), 2);
  for (const QString& name : names) EXPECT_TRUE(name.startsWith(QStringLiteral("2011329876"))) << name.toStdString();
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(DiagnosticLogTest, LinesFromSeveralThreadsStayWholeAcrossFiles) {
  // With a total of 0 nothing is removed here: all 2000 lines are found again, spread over more
  // than two files of at most 8192 bytes.
  log.setLimits({8192, 0});
  ASSERT_TRUE(log.open(folder.path(), op));
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) log.writeLine(QStringLiteral("поток %1 строка %2").arg(t).arg(i));
    });
  for (std::thread& writer : writers) writer.join();
  log.close();

  // The clock never moves, so every stamp is the same; a full match shows no line was split or
  // mixed with another.
  const QRegularExpression whole(QStringLiteral("^29/3/2011 8:7:6\\.45 - поток [0-3] строка [0-9]+$"));
  int stamped = 0;
  const auto files = logFiles(folder);
  EXPECT_GT(files.size(), 2u);
  for (const auto& [name, bytes] : files) {
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype k = 1; k + 1 < lines.size(); ++k) {
      EXPECT_TRUE(whole.match(fromWin1251(lines[k])).hasMatch()) << lines[k].toStdString();
      ++stamped;
    }
  }
  EXPECT_EQ(stamped, kThreads * kLines);
}

// Every file holds its date line first and then only whole stamped lines; returns the
// messages of those lines, oldest file first.
QStringList checkedMessages(const test::TempFolder& folder) {
  static const QRegularExpression stamped(
      QStringLiteral("^[0-9]+/[0-9]+/[0-9]+ [0-9]+:[0-9]+:[0-9]+\\.[0-9]+ - (.*)$"));
  QStringList messages;
  for (const auto& [name, bytes] : logFiles(folder)) {
    EXPECT_TRUE(bytes.endsWith('\n')) << name.toStdString() << " ends in a cut line";
    QList<QByteArray> lines = bytes.split('\n');
    // Drops the empty piece after the final line feed.
    lines.removeLast();
    EXPECT_FALSE(lines.isEmpty() || lines.first().contains(" - ")) << name.toStdString() << " has no date line";
    for (qsizetype k = 1; k < lines.size(); ++k) {
      const QRegularExpressionMatch match = stamped.match(fromWin1251(lines[k]));
      EXPECT_TRUE(match.hasMatch()) << name.toStdString() << ": " << lines[k].toStdString();
      messages << match.captured(1);
    }
  }
  return messages;
}

// The folder is moved away and a file put in its place, so that nothing can be created there,
// whoever runs the test.
class UnusableFolder {
 public:
  explicit UnusableFolder(const QString& folder) : m_folder(folder) {
    EXPECT_TRUE(QDir().rename(m_folder, m_folder + QStringLiteral(".away")));
    QFile blocker(m_folder);
    EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  // Removes the blocking file first so that the rename back can take its name.
  ~UnusableFolder() {
    QFile::remove(m_folder);
    QDir().rename(m_folder + QStringLiteral(".away"), m_folder);
  }

 private:
  QString m_folder;
};

TEST_F(DiagnosticLogTest, AFolderThatCannotTakeTheNextFileStopsTheLogOnlyUntilItCan) {
  // Files of at most 150 bytes, so the 90 lines need new files while the folder is blocked.
  log.setLimits({150, 0});
  ASSERT_TRUE(log.open(folder.path(), op));
  testing::internal::CaptureStderr();
  {
    const UnusableFolder away(folder.file(QStringLiteral("log")));
    for (int second = 0; second < 90; ++second) {
      log.writeLine(QStringLiteral("строка %1").arg(second));
      clock.advance(1000);
    }
  }
  // Written once the folder is back; it must follow a line that counts what was lost.
  log.writeLine(QStringLiteral("снова"));
  const std::string said = testing::internal::GetCapturedStderr();
  log.close();

  const QStringList messages = checkedMessages(folder);
  ASSERT_GE(messages.size(), 3);
  EXPECT_EQ(messages.last(), QStringLiteral("снова"));
  const QString& lost = messages[messages.size() - 2];
  ASSERT_TRUE(lost.startsWith(QStringLiteral("Журнал не удалось записать; потеряно строк: "))) << lost.toStdString();
  // E.g. with 3 lines written before the failure there are 5 messages and the count reads 87: 5 -
  // 2 + 87 = 90.
  EXPECT_EQ(messages.size() - 2 + lost.section(QStringLiteral(": "), 1).toInt(), 90)
      << "every line is written or counted";
  // Failure and recovery are each reported on standard error once, not once per line.
  EXPECT_EQ(QString::fromStdString(said).count(QStringLiteral("kvel: не удалось записать журнал")), 1) << said;
  EXPECT_EQ(QString::fromStdString(said).count(QStringLiteral("kvel: журнал снова записывается")), 1) << said;
}

// What is written on standard error meanwhile, through a pipe: a file there would be held to
// the limit on file sizes as well.
class StandardErrorPipe {
 public:
  StandardErrorPipe() {
    // Standard error now goes to the pipe's write end, and the old descriptor is kept so it can be
    // put back.
    EXPECT_EQ(pipe(m_pipe), 0);
    m_saved = dup(STDERR_FILENO);
    dup2(m_pipe[1], STDERR_FILENO);
  }
  ~StandardErrorPipe() { restore(); }
  QString take() {
    // Restoring closes every write end of the pipe, so the reads below reach end of file instead
    // of waiting.
    restore();
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = read(m_pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    return QString::fromUtf8(said);
  }

 private:
  void restore() {
    // A second call, such as the destructor's after take, does nothing.
    if (m_saved < 0) return;
    // Flushes the stdio buffer first so that text already written reaches the pipe, not the
    // restored stream.
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    close(m_pipe[1]);
    m_saved = -1;
  }
  int m_pipe[2] = {-1, -1};
  int m_saved = -1;
};

TEST_F(DiagnosticLogTest, AFullDiskLeavesNoCutLineAndNoFileWithoutItsDateLine) {
  struct Case {
    const char* what;
    LogLimits limits;
    bool cutInTheCurrentFile;  // else the limit leaves room for no more than part of a date line
  };
  // In the first case the current file may grow by only 12 bytes, less than a stamped line. In the
  // second, a per-file limit of 1 byte puts every line in a new file, and no file may pass 10
  // bytes, which is less than a date line.
  const Case cases[] = {
      {"a line cut short", {0, 0}, true},
      {"a new file's date line cut short", {1, 0}, false},
  };
  for (const Case& c : cases) {
    test::TempFolder where;
    DiagnosticLog full{clock};
    full.setLimits(c.limits);
    ASSERT_TRUE(full.open(where.path(), op));
    full.writeLine(QStringLiteral("до"));
    StandardErrorPipe standardError;
    {
      // Measured after "до" is written, so the limit falls just past its end.
      const qint64 used = QFileInfo(full.filePath()).size();
      const test::FileSizeLimit limit(c.cutInTheCurrentFile ? static_cast<rlim_t>(used + 12) : 10);
      for (int i = 0; i < 5; ++i) {
        full.writeLine(QStringLiteral("потерянная строка %1").arg(i));
        clock.advance(1000);
      }
    }
    // The size limit ends with the block above, so this line can be written.
    full.writeLine(QStringLiteral("после"));
    const QString said = standardError.take();
    full.close();

    // Only whole lines remain: the five lost lines become one count, and no file lacks its date
    // line.
    EXPECT_EQ(checkedMessages(where),
              (QStringList{QStringLiteral("до"), QStringLiteral("Журнал не удалось записать; потеряно строк: 5"),
                           QStringLiteral("после")}))
        << c.what;
    EXPECT_EQ(said.count(QStringLiteral("kvel: не удалось записать журнал")), 1) << c.what << said.toStdString();
  }
}

}  // namespace
}  // namespace kvel
