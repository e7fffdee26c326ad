/*
 * Exercises ConfigurationFile's load and save against a real temporary folder. A scripted operator
 * collects shown messages and errors, and a RecordingHost logs each host callback together with
 * the model state it saw at that moment. Load must stop polling, replace the model, rebuild the
 * tree, write the main cfg and restart polling in that order, whether or not the file decodes; a
 * file that cannot be opened changes nothing. Save adopts the new name and directory, and a write
 * that fails under a lowered file size limit must keep the previous file and leave no temporary
 * file.
 */
#include "config/ConfigurationCodec.h"
#include "config/ConfigurationFile.h"
#include "config/ConfigurationHost.h"
#include "config/FixedName.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/resource.h>
#include <csignal>
#include <memory>

namespace kvel {
namespace {

// The message the operator sees when a file opens but fails decoding.
const QString kNotAConfiguration =
    QStringLiteral("Файл не является файлом конфигурации KVEL Quorralink или поврежден.");

// Records each call with the state of the model at that moment.
class RecordingHost final : public ConfigurationHost {
 public:
  // Holds a reference, so each record reads the model as it is at call time rather than at
  // construction.
  explicit RecordingHost(const Configuration& configuration) : m_configuration(configuration) {}

  void StopPolling() override { record(QStringLiteral("StopPolling %1 points").arg(m_configuration.pointCount)); }
  void StartPolling() override { record(QStringLiteral("StartPolling %1 points").arg(m_configuration.pointCount)); }
  void UpdateTitle() override { record(QStringLiteral("UpdateTitle ") + m_configuration.configName); }
  void ClearParameterList() override { record(QStringLiteral("ClearParameterList")); }
  void RebuildTree() override { record(QStringLiteral("RebuildTree %1 points").arg(m_configuration.pointCount)); }
  void WriteMainCfg(const QString& path) override { record(QStringLiteral("WriteMainCfg ") + path); }

  QStringList calls;

 private:
  void record(const QString& call) { calls.append(call); }
  const Configuration& m_configuration;
};

// Writes beyond the limit fail with EFBIG, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_previous);
    // SIGXFSZ would otherwise terminate the process when a write crosses the limit. While it is
    // ignored, the write fails instead.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, and the hard limit stays as it was so the destructor can
    // raise the soft limit back.
    const rlimit limit{bytes, m_previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores both the limit and the handler, so later tests can write files normally.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_previous{};
  void (*m_previousHandler)(int) = nullptr;
};

class ConfigurationFileTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::ScriptedOperator op;
  std::unique_ptr<Configuration> config = std::make_unique<Configuration>();
  // host and file bind to config by reference. Members initialize in declaration order, so config
  // must stay declared above them.
  RecordingHost host{*config};
  ConfigurationFile file{*config, host, op};

  void addPoint(const QString& name, const QByteArray& port) {
    config->appendPoint(name, port, 4.2f, 1);
    // Each point gets one device at index 0, so a device appended later lands at index 1.
    config->appendDevice(config->pointCount - 1, QStringLiteral("Устройство"), 0, 1, 0x3);
  }
  // The state of a configuration that came from a file and was then edited.
  void editedSite() {
    addPoint(QStringLiteral("Адаптер_1"), "COM1");
    // configDir carries a trailing slash, matching what load and save set.
    config->configDir = folder.path() + u'/';
    config->configName = QStringLiteral("site");
    config->modified = true;
    config->untitled = true;
    config->groupCount = 1;
  }
};

TEST_F(ConfigurationFileTest, LoadReplacesTheModelInOrder) {
  addPoint(QStringLiteral("Адаптер_1"), "COM1");
  addPoint(QStringLiteral("Адаптер_2"), "COM2");
  const QByteArray image = encodeConfiguration(*config);
  folder.write(QStringLiteral("site.cfg"), image);
  config->clear();
  editedSite();

  const QString path = folder.file(QStringLiteral("site.cfg"));
  file.LoadConfiguration(path);

  // StopPolling still sees the old single point and RebuildTree sees the two loaded ones, so the
  // model is swapped between those two calls.
  EXPECT_EQ(host.calls, QStringList({"StopPolling 1 points", "UpdateTitle site", "ClearParameterList",
                                     "RebuildTree 2 points", "WriteMainCfg " + path, "StartPolling 2 points"}));
  EXPECT_TRUE(op.shown().isEmpty());
  EXPECT_EQ(encodeConfiguration(*config), image);
  // Loading resets groupCount and takes configDir from the loaded path, which here equals the old
  // one.
  EXPECT_EQ(config->groupCount, 0);
  EXPECT_EQ(config->configDir, folder.path() + u'/');
  EXPECT_FALSE(config->modified);
  EXPECT_FALSE(config->untitled);
}

TEST_F(ConfigurationFileTest, RejectedFileLeavesAnEmptyUntitledModelUnderTheOldName) {
  // An empty-model header with zero checksum bytes instead of 00 E8, so the file opens but fails
  // decoding.
  folder.write(QStringLiteral("other.cfg"), QByteArray("KVEL_QL\0\1\1\0\0\5\0\0\0\0", 17));
  editedSite();
  const QString path = folder.file(QStringLiteral("other.cfg"));
  file.LoadConfiguration(path);

  EXPECT_EQ(op.shown(), QStringList({kNotAConfiguration}));
  // The call order matches a successful load, the model is already empty when the tree is rebuilt,
  // and the title still shows the old name.
  EXPECT_EQ(host.calls, QStringList({"StopPolling 1 points", "UpdateTitle site", "ClearParameterList",
                                     "RebuildTree 0 points", "WriteMainCfg " + path, "StartPolling 0 points"}));
  EXPECT_EQ(config->pointCount, 0);
  EXPECT_EQ(config->configName, QStringLiteral("site"));
  EXPECT_FALSE(config->modified);
  EXPECT_TRUE(config->untitled) << "what is built next belongs to no file";
}

TEST_F(ConfigurationFileTest, UnreadableFileChangesNothing) {
  editedSite();
  const QByteArray before = encodeConfiguration(*config);
  // A directory named like a .cfg file cannot be opened as one; it is the second failure case next
  // to a missing file.
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.cfg")));

  for (const QString& name : {QStringLiteral("missing.cfg"), QStringLiteral("folder.cfg")}) {
    SCOPED_TRACE(name.toStdString());
    const QString path = folder.file(name);
    // Errors are counted before each call because both loop cases share one operator.
    const auto errorsBefore = op.errors().size();
    file.LoadConfiguration(path);
    ASSERT_EQ(op.errors().size(), errorsBefore + 1);
    const QString prefix = "Cannot open file \"" + path + "\". ";
    EXPECT_TRUE(op.errors().constLast().startsWith(prefix)) << op.errors().constLast().toStdString();
    EXPECT_GT(op.errors().constLast().size(), prefix.size()) << "the system's reason follows";
    EXPECT_TRUE(host.calls.isEmpty()) << "polling, title and tree stay as they were";
    EXPECT_EQ(encodeConfiguration(*config), before);
    EXPECT_EQ(config->configDir, folder.path() + u'/');
    EXPECT_TRUE(config->modified);
  }
}

TEST_F(ConfigurationFileTest, SaveSetsTheDocumentStateAndMainCfg) {
  editedSite();
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("a")));
  const QString path = folder.file(QStringLiteral("a/b.cfg"));
  // The subdirectory exists, so the save succeeds, and only the title and main cfg calls follow,
  // with no polling calls.
  file.SaveConfiguration(path);

  EXPECT_EQ(host.calls, QStringList({"UpdateTitle b", "WriteMainCfg " + path})) << "polling goes on";
  // The directory and name come from the saved path: the directory keeps its trailing slash and
  // the name drops the extension.
  EXPECT_EQ(config->configDir, folder.path() + QStringLiteral("/a/"));
  EXPECT_EQ(config->configName, QStringLiteral("b"));
  EXPECT_FALSE(config->modified);
  EXPECT_FALSE(config->untitled);
  EXPECT_EQ(folder.read(QStringLiteral("a/b.cfg")), encodeConfiguration(*config));
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(ConfigurationFileTest, FullLengthCyrillicNamesRoundTrip) {
  // 25 + 2 * 12 + 1 = 50 units, the full name capacity.
  const QString pointName = QStringLiteral("Щ").repeated(25) + QStringLiteral("ёЁ").repeated(12) + u'Ж';
  const QString deviceName = QStringLiteral("Уровнемер резервуара №12 — южная площадка, ряд 37!");
  ASSERT_EQ(pointName.size(), 50);
  ASSERT_EQ(deviceName.size(), 50);
  addPoint(pointName, "COM1");
  // Index 0 holds the device added by addPoint, so this name lands in devices[1].
  config->appendDevice(0, deviceName, 0, 2, 0x1);
  const QString path = folder.file(QStringLiteral("names.cfg"));
  file.SaveConfiguration(path);

  config->clear();
  file.LoadConfiguration(path);
  ASSERT_EQ(config->pointCount, 1);
  EXPECT_EQ(fixedName(config->points[0].name), pointName);
  EXPECT_EQ(fixedName(config->points[0].devices[1].name), deviceName);
}

// The disk fills up while the new file is written: in the middle of a long write, or at the
// last flush of a file shorter than any write buffer.
TEST_F(ConfigurationFileTest, FailedWriteKeepsThePreviousFile) {
  struct Case {
    const char* name;
    int pointsToSave;
    rlim_t roomLeft;
  };
  // Two points make 17 + 2 * 90528 = 181073 bytes, which passes the 100000-byte limit in
  // mid-write. An empty model makes 17 bytes, which passes the 10-byte limit only at the final
  // flush.
  const Case cases[] = {{"two points", 2, 100000}, {"no points", 0, 10}};
  const QString path = folder.file(QStringLiteral("site.cfg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config->clear();
    addPoint(QStringLiteral("Адаптер_1"), "COM1");
    file.SaveConfiguration(path);
    // The one-point file of 90545 bytes must still be there, byte for byte, after the failed save.
    const QByteArray previous = folder.read(QStringLiteral("site.cfg"));
    ASSERT_EQ(previous.size(), 17 + 90528);
    config->clear();
    for (int i = 0; i < c.pointsToSave; ++i) addPoint(QStringLiteral("Адаптер"), "COM" + QByteArray::number(i));
    config->modified = true;
    host.calls.clear();
    const auto errorsBefore = op.errors().size();
    {
      FileSizeLimit limit(c.roomLeft);
      file.SaveConfiguration(path);
    }
    ASSERT_EQ(op.errors().size(), errorsBefore + 1);
    EXPECT_TRUE(op.errors().constLast().startsWith("Cannot create file \"" + path + "\". "))
        << op.errors().constLast().toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("site.cfg")), previous);
    // Hidden files are listed too, so a leftover dot-prefixed temporary file would also show up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"site.cfg"}))
        << "no temporary file is left behind";
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(config->modified);
  }
}

TEST_F(ConfigurationFileTest, UncreatableFileWritesNothingButTakesTheNewName) {
  editedSite();
  // The absent subdirectory makes file creation fail.
  const QString path = folder.file(QStringLiteral("absent/new.cfg"));
  file.SaveConfiguration(path);

  ASSERT_EQ(op.errors().size(), 1);
  EXPECT_TRUE(op.errors().constFirst().startsWith("Cannot create file \"" + path + "\". "))
      << op.errors().constFirst().toStdString();
  EXPECT_FALSE(QFile::exists(path));
  // The name and directory switch to the new path even though nothing was written, while modified
  // and untitled stay set.
  EXPECT_EQ(config->configDir, folder.path() + QStringLiteral("/absent/"));
  EXPECT_EQ(config->configName, QStringLiteral("new"));
  EXPECT_TRUE(config->modified);
  EXPECT_TRUE(config->untitled);
  EXPECT_TRUE(host.calls.isEmpty());
}

}  // namespace
}  // namespace kvel
