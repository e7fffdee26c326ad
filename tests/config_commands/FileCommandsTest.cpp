/*
 * Tests FileCommands together with ConfigurationFile on real files in a temporary folder: save,
 * save as, open, new, opening at start-up, and the unsaved-changes question. File dialogs and
 * questions are answered by a ScriptedOperator, which consumes queued answers in order; an empty
 * path means cancel. The host records WriteMainCfg and the polling calls. A configuration's
 * untitled and modified flags decide whether saving needs a dialog and whether anything is
 * written.
 */
#include "config/ConfigurationCodec.h"
#include "config/ConfigurationFile.h"
#include "config/FileCommands.h"
#include "config/FixedName.h"
#include "tests/config_commands/PlantFixture.h"
#include "tests/config_commands/RecordingHost.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kvel::test {
namespace {

const QString kOpenTitle = QStringLiteral("Открыть файл конфигурации");
const QString kSaveTitle = QStringLiteral("Сохранить файл конфигурации");

class FileCommandsTest : public ::testing::Test {
 protected:
  TempFolder folder;
  Plant plant;
  Configuration& config = *plant.config;
  RecordingHost host;
  ScriptedOperator op;
  ConfigurationFile file{config, host, op};
  FileCommands commands{config, file, host, op};

  // Folder path with a trailing slash, the same form configDir takes after loading.
  QString dir() const { return folder.path() + u'/'; }
  QStringList cfgFiles() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }
  QStringList dialogTitles() const {
    QStringList titles;
    for (const FileDialogRequest& request : op.fileDialogs()) titles << request.title;
    return titles;
  }
  // Encodes another plant's configuration, so the file is a valid configuration with the given
  // number of points.
  void writeConfigurationFile(const QString& name, int points) {
    Plant other;
    other.addPoints(points);
    folder.write(name, encodeConfiguration(*other.config));
  }
};

TEST_F(FileCommandsTest, SaveFollowsTheDocumentState) {
  struct Case {
    bool untitled;
    bool modified;
    QString dialogAnswer;  // empty: cancelled; "-": no dialog expected
    QStringList written;
  };
  const QString noDialog = QStringLiteral("-");
  // An untitled configuration always asks for a name, even when unmodified, and writes nothing if
  // cancelled. A titled, modified one writes to its own name without a dialog. A titled,
  // unmodified one does nothing.
  const Case cases[] = {
      {true, true, QStringLiteral("x.cfg"), {QStringLiteral("x.cfg")}},
      {true, true, QString(), {}},
      {true, false, QStringLiteral("x.cfg"), {QStringLiteral("x.cfg")}},
      {true, false, QString(), {}},
      {false, true, noDialog, {QStringLiteral("site.cfg")}},
      {false, false, noDialog, {}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    Plant plant;
    plant.addPoints(1);
    Configuration& config = *plant.config;
    config.configDir = folder.path() + u'/';
    config.configName = c.untitled ? QStringLiteral("Новая") : QStringLiteral("site");
    config.untitled = c.untitled;
    config.modified = c.modified;
    RecordingHost host;
    ScriptedOperator op;
    ConfigurationFile file(config, host, op);
    FileCommands commands(config, file, host, op);
    // A dialog answer is queued only for the cases that expect a dialog.
    if (c.dialogAnswer != noDialog) op.choosePath(c.dialogAnswer.isEmpty() ? QString() : folder.file(c.dialogAnswer));

    commands.FileSaveExecute();

    SCOPED_TRACE(testing::Message() << "untitled " << c.untitled << ", modified " << c.modified << ", answer "
                                    << c.dialogAnswer.toStdString());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), c.written);
    // Each written file comes with exactly one WriteMainCfg record.
    EXPECT_EQ(host.calls.filter(QStringLiteral("WriteMainCfg")).size(), c.written.size());
    EXPECT_EQ(op.fileDialogs().size(), c.dialogAnswer == noDialog ? 0u : 1u);
    // The flags are cleared when a file is written and kept when the save is cancelled.
    EXPECT_EQ(config.modified || config.untitled, c.written.isEmpty() && (c.modified || c.untitled));
    EXPECT_FALSE(host.calls.contains(QStringLiteral("StopPolling")));
  }
}

// A rejected file leaves an empty configuration that belongs to no file: what is built on it
// never lands on the rejected file nor on the site loaded before it.
TEST_F(FileCommandsTest, AfterARejectedFileSaveAsksForANameAndCancelWritesNothing) {
  writeConfigurationFile(QStringLiteral("site.cfg"), 3);
  folder.write(QStringLiteral("damaged.cfg"), QByteArray("KVEL_QL\0\1\1\0\0\5\0\0\0\0", 17));
  op.choosePath(folder.file(QStringLiteral("site.cfg")));
  commands.FileOpenExecute();
  op.choosePath(folder.file(QStringLiteral("damaged.cfg")));
  // The second file is rejected, leaving an empty configuration behind.
  commands.FileOpenExecute();
  ASSERT_EQ(config.pointCount, 0);
  const QByteArray site = folder.read(QStringLiteral("site.cfg"));
  const QByteArray damaged = folder.read(QStringLiteral("damaged.cfg"));
  plant.addPoints(1);
  config.modified = true;

  op.choosePath(QString());
  commands.FileSaveExecute();
  // The save asks for a new name instead of writing to either file that was opened before.
  EXPECT_EQ(dialogTitles(), (QStringList{kOpenTitle, kOpenTitle, kSaveTitle}));
  EXPECT_EQ(cfgFiles(), (QStringList{QStringLiteral("damaged.cfg"), QStringLiteral("site.cfg")}));
  EXPECT_EQ(folder.read(QStringLiteral("site.cfg")), site);
  EXPECT_EQ(folder.read(QStringLiteral("damaged.cfg")), damaged);
  EXPECT_TRUE(config.modified) << "still unsaved";

  op.choosePath(folder.file(QStringLiteral("new.cfg")));
  commands.FileSaveExecute();
  EXPECT_EQ(folder.read(QStringLiteral("new.cfg")), encodeConfiguration(config));
  EXPECT_EQ(folder.read(QStringLiteral("site.cfg")), site);
  EXPECT_FALSE(config.modified || config.untitled);
}

TEST_F(FileCommandsTest, SaveDialogAsksInTheConfigurationFolder) {
  plant.addPoints(1);
  config.configDir = dir();
  config.untitled = true;
  op.choosePath(QString());
  commands.FileSaveExecute();
  op.choosePath(QString());
  commands.FileSaveAsExecute();
  ASSERT_EQ(op.fileDialogs().size(), 2u);
  for (const FileDialogRequest& request : op.fileDialogs()) {
    EXPECT_EQ(request.filter, QStringLiteral("Файлы конфигурации (*.cfg)"));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("cfg"));
    EXPECT_EQ(request.directory, dir());
  }
  // Save and Save as both start in configDir with the same filter and suffix, and only their
  // titles differ.
  EXPECT_EQ(dialogTitles(), (QStringList{kSaveTitle, QStringLiteral("Сохранить файл конфигурации как...")}));
  EXPECT_TRUE(cfgFiles().isEmpty());  // unmodified, and Save as cancelled
}

TEST_F(FileCommandsTest, NothingIsSavedWithoutPoints) {
  config.untitled = true;
  config.modified = true;
  // Without points, neither save command opens a dialog or writes a file.
  commands.FileSaveExecute();
  commands.FileSaveAsExecute();
  EXPECT_TRUE(op.fileDialogs().empty());
  EXPECT_TRUE(cfgFiles().isEmpty());
}

TEST_F(FileCommandsTest, ALoadedFileIsSavedBackWithTheCfgExtension) {
  writeConfigurationFile(QStringLiteral("site.dat"), 2);
  const QByteArray original = folder.read(QStringLiteral("site.dat"));
  op.choosePath(folder.file(QStringLiteral("site.dat")));
  commands.FileOpenExecute();
  ASSERT_EQ(config.pointCount, 2);
  // After a successful open, the last host call is EnableRestart.
  EXPECT_EQ(host.calls.last(), QStringLiteral("EnableRestart"));

  setFixedName(config.points[0].name, u"Изменено");
  config.modified = true;
  commands.FileSaveExecute();
  // The save goes to site.cfg beside the loaded site.dat, without a dialog, and leaves the .dat
  // file unchanged.
  EXPECT_EQ(cfgFiles(), (QStringList{QStringLiteral("site.cfg"), QStringLiteral("site.dat")}));
  EXPECT_EQ(folder.read(QStringLiteral("site.dat")), original);
  EXPECT_EQ(op.fileDialogs().size(), 1u);  // the open dialog only
}

TEST_F(FileCommandsTest, OpenCancelledChangesNothing) {
  plant.addPoints(1);
  config.configDir = dir();
  config.configName = QStringLiteral("site");
  op.choosePath(QString());
  commands.FileOpenExecute();
  EXPECT_EQ(dialogTitles(), QStringList{kOpenTitle});
  EXPECT_EQ(op.fileDialogs()[0].directory, dir());
  // Cancelling the open dialog produces no host calls at all, not even a polling pause.
  EXPECT_TRUE(host.calls.isEmpty());
  EXPECT_EQ(config.pointCount, 1);
  EXPECT_EQ(config.configName, QStringLiteral("site"));
}

TEST_F(FileCommandsTest, UnsavedChangesAreOfferedBeforeOpening) {
  plant.addPoints(1);
  config.configDir = dir();
  config.configName = QStringLiteral("Новая");
  config.untitled = true;
  config.modified = true;
  op.answer(true);
  // Queued in order: yes to saving, a.cfg for the save dialog, and a cancel for the open dialog
  // that follows.
  op.choosePath(folder.file(QStringLiteral("a.cfg")));
  op.choosePath(QString());
  commands.FileOpenExecute();
  EXPECT_EQ(op.asked(), QStringList{QStringLiteral("Текущая конфигурация не сохранена.\nСохранить?")});
  EXPECT_EQ(dialogTitles(), (QStringList{kSaveTitle, kOpenTitle}));
  EXPECT_EQ(cfgFiles(), QStringList{QStringLiteral("a.cfg")});
}

TEST_F(FileCommandsTest, UnsavedChangesAreOfferedOnlyForAChangedConfigurationWithPoints) {
  struct Case {
    int points;
    bool modified;
    bool asked;
  };
  // The question is asked only for a modified configuration that has points, and answering no
  // leaves the modified flag as it was.
  for (const Case& c : {Case{1, true, true}, Case{0, true, false}, Case{1, false, false}}) {
    Plant plant;
    plant.addPoints(c.points);
    plant.config->modified = c.modified;
    RecordingHost host;
    ScriptedOperator op;
    ConfigurationFile file(*plant.config, host, op);
    FileCommands commands(*plant.config, file, host, op);
    if (c.asked) op.answer(false);
    commands.AskToSaveChanges();
    EXPECT_EQ(op.asked().size(), c.asked ? 1 : 0);
    EXPECT_TRUE(op.fileDialogs().empty());
    EXPECT_EQ(plant.config->modified, c.modified);
  }
}

TEST_F(FileCommandsTest, NewEmptiesTheConfigurationAndLeavesPollingStopped) {
  plant.addPoints(2);
  plant.addDevices(0, 1);
  config.appendGroup({{0, 0, 0}});
  config.configDir = dir();
  config.configName = QStringLiteral("site");
  config.modified = true;
  op.answer(false);
  commands.FileCreateExecute();
  EXPECT_EQ(op.asked().size(), 1);
  // New stops polling, clears the list, rebuilds and updates the title, but never restarts
  // polling. It keeps configDir and resets the name and flags.
  EXPECT_EQ(host.calls, (QStringList{QStringLiteral("StopPolling"), QStringLiteral("ClearParameterList"),
                                     QStringLiteral("RebuildTree"), QStringLiteral("UpdateTitle")}));
  EXPECT_EQ(config.pointCount, 0);
  EXPECT_EQ(config.groupCount, 0);
  EXPECT_EQ(config.configName, QStringLiteral("Новая"));
  EXPECT_EQ(config.configDir, dir());
  EXPECT_TRUE(config.untitled);
  EXPECT_FALSE(config.modified);
  EXPECT_TRUE(cfgFiles().isEmpty());
}

TEST_F(FileCommandsTest, StartUpWithoutAFileStartsANewConfiguration) {
  // An empty path, a missing file and a folder each start a new configuration, with no
  // main-configuration record written.
  for (const QString& path : {QString(), folder.file(QStringLiteral("absent.cfg")), folder.path()}) {
    host.calls.clear();
    commands.OpenAtStartUp(path);
    EXPECT_EQ(config.configName, QStringLiteral("Новая"));
    EXPECT_TRUE(config.untitled);
    EXPECT_TRUE(host.calls.filter(QStringLiteral("WriteMainCfg")).isEmpty());
  }
}

TEST_F(FileCommandsTest, StartUpOpensTheNamedFile) {
  writeConfigurationFile(QStringLiteral("site.cfg"), 1);
  commands.OpenAtStartUp(folder.file(QStringLiteral("site.cfg")));
  EXPECT_EQ(config.pointCount, 1);
  // The name is taken without its extension, and the directory with a trailing slash. Polling
  // starts last.
  EXPECT_EQ(config.configName, QStringLiteral("site"));
  EXPECT_EQ(config.configDir, dir());
  EXPECT_FALSE(config.untitled);
  EXPECT_EQ(host.calls.last(), QStringLiteral("StartPolling"));
}

TEST_F(FileCommandsTest, StartUpWithAFileThatIsNoConfigurationShowsItsName) {
  folder.write(QStringLiteral("bad.cfg"), QByteArray("not a configuration"));
  commands.OpenAtStartUp(folder.file(QStringLiteral("bad.cfg")));
  // Even a file that is not a configuration leaves its name on the empty configuration, and its
  // path is still recorded through WriteMainCfg.
  EXPECT_EQ(op.shown().size(), 1);
  EXPECT_EQ(config.pointCount, 0);
  EXPECT_EQ(config.configName, QStringLiteral("bad"));
  EXPECT_TRUE(host.calls.contains(QStringLiteral("WriteMainCfg ") + folder.file(QStringLiteral("bad.cfg"))));
}

}  // namespace
}  // namespace kvel::test
