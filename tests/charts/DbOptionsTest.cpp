/*
 * Tests the archive options form and the command that applies the form's answer. The form tests
 * drive the widgets through a scripted operator that records the messages and file dialogs it is
 * asked to show. The command tests run DBOptiosExecute on a real archive file, with the write,
 * erase and chart timers made by a hand-driven clock. They record each settings key written, each
 * polling stop and start, and each change of the connection flag. A cancelled answer must change
 * nothing, and an answer whose polling step throws must still leave the timers running and the
 * archive connected.
 */
#include "charts/DbOptionsCommand.h"
#include "charts/Db_options.h"
#include "core/Timer.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvel::test {
namespace {

// 1500 ms is not a whole number of seconds, so these settings show whether the form truncates the
// period. Depth 2 is expected to appear as the week entry of the combo.
ArchiveSettings someSettings() {
  ArchiveSettings settings;
  settings.dbFileName = QStringLiteral("/nowhere/data.fdb");
  settings.dbPassword = QStringLiteral("secret");
  settings.archivePeriodMs = 1500;
  settings.archiveDepth = 2;
  return settings;
}

// 1500 ms shows as 1, and the values read back give 1000. The form truncates to whole seconds and
// multiplies back by a thousand, so any fraction of a second is lost.
TEST(DbOptionsForm, ShowsTheSettingsAndGivesThePeriodInWholeSeconds) {
  ScriptedOperator op;
  TDBOptionsForm form(someSettings(), op);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Настройки базы данных"));
  EXPECT_EQ(form.DBPeriodEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(form.DBDepthCombo->currentText(), QStringLiteral("неделя"));
  EXPECT_EQ(form.DBDepthCombo->count(), 7);
  EXPECT_FALSE(form.DBDepthCombo->isEditable());
  EXPECT_EQ(form.DBPassEdit->echoMode(), QLineEdit::Password);
  // The mask character is read from the style hint on the field itself, so the check holds
  // whatever style the platform uses.
  EXPECT_EQ(form.DBPassEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form.DBPassEdit),
            QLatin1Char('*').unicode());
  EXPECT_EQ(form.values().archivePeriodMs, 1000);
  EXPECT_EQ(form.values().dbPassword, QStringLiteral("secret"));
}

// Emptying the field disables OK. Typing letters, a minus sign, a space and a comma leaves only
// the digits 123, and removing one digit still leaves a valid period.
TEST(DbOptionsForm, PeriodTakesDigitsOnlyAndOkWaitsForOne) {
  ScriptedOperator op;
  TDBOptionsForm form(someSettings(), op);
  form.DBPeriodEdit->clear();
  EXPECT_FALSE(form.OkButton->isEnabled());
  QTest::keyClicks(form.DBPeriodEdit, QStringLiteral("1a-2 ,3"));
  EXPECT_EQ(form.DBPeriodEdit->text(), QStringLiteral("123"));
  EXPECT_TRUE(form.OkButton->isEnabled());
  QTest::keyClick(form.DBPeriodEdit, Qt::Key_Backspace);
  EXPECT_EQ(form.DBPeriodEdit->text(), QStringLiteral("12"));
}

// 2147484 s is 2147484000 ms, which is past 2^31-1 = 2147483647. OK is therefore refused with one
// message and the form stays open. 2147483 s gives 2147483000 ms, which fits, and the form is
// accepted.
TEST(DbOptionsForm, RefusesAPeriodWhoseMillisecondsDoNotFit32Bits) {
  ScriptedOperator op;
  TDBOptionsForm form(someSettings(), op);
  form.show();
  form.DBPeriodEdit->setText(QStringLiteral("2147484"));
  form.OkButton->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(op.shown().size(), 1);
  form.DBPeriodEdit->setText(QStringLiteral("2147483"));
  form.OkButton->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.values().archivePeriodMs, 2147483000);
}

TEST(DbOptionsForm, OpenButtonPutsTheChosenFileIntoTheField) {
  ScriptedOperator op;
  TDBOptionsForm form(someSettings(), op);
  // The scripted operator answers the next file dialog with this path.
  op.choosePath(QStringLiteral("/srv/archive/plant.fdb"));
  form.OpenButton->click();
  EXPECT_EQ(form.DBFileNameEdit->text(), QStringLiteral("/srv/archive/plant.fdb"));
  ASSERT_EQ(op.fileDialogs().size(), 1u);
  EXPECT_TRUE(op.fileDialogs()[0].filter.contains(QStringLiteral("*.fdb")));
  // An empty choice on the second click leaves the earlier path in the field.
  op.choosePath(QString());
  form.OpenButton->click();
  EXPECT_EQ(form.DBFileNameEdit->text(), QStringLiteral("/srv/archive/plant.fdb"));
}

// Records each write as section/key=value, with integers passed through their decimal text, so a
// test can compare the whole ordered list of writes.
class RecordingKeys final : public SettingsKeyWriter {
 public:
  bool writeText(QAnyStringView section, QAnyStringView key, const QString& value) override {
    written.append(section.toString() + QLatin1Char('/') + key.toString() + QLatin1Char('=') + value);
    return true;
  }
  bool writeInteger(QAnyStringView section, QAnyStringView key, qint32 value) override {
    return writeText(section, key, QString::number(value));
  }
  QStringList written;
};

// The command on a real archive file, with the timers on a hand-driven clock.
class DbOptionsCommandTest : public ArchiveFixture {
 protected:
  // Every timer starts enabled with an interval of its own, so each test can see which timers the
  // command switched off, retimed or left on. The state handler appends the connection flag at
  // every change of the archive's state.
  DbOptionsCommandTest() {
    m_dbWrite->setInterval(5000);
    m_dbErase->setInterval(3600000);
    m_chartTimer->setInterval(10000);
    for (Timer* timer : {m_dbWrite.get(), m_dbErase.get(), m_chartTimer.get()}) timer->setEnabled(true);
    m_archive.setStateHandler([this] { m_status.append(m_archive.dbConnected()); });
  }
  // The fixture disconnects after this object's members are gone.
  ~DbOptionsCommandTest() override { m_archive.setStateHandler({}); }

  // Only the file, period and depth are set; every other field keeps the defaults of
  // ArchiveSettings.
  ArchiveSettings chosen(std::int64_t periodMs = 5000, int depth = 0) const {
    ArchiveSettings settings;
    settings.dbFileName = archivePath();
    settings.archivePeriodMs = periodMs;
    settings.archiveDepth = depth;
    return settings;
  }
  // Stands in for the form. It settles pending archive work first, keeps the settings it was
  // shown, and returns the given answer; nullopt is taken as a cancel.
  void execute(const std::optional<ArchiveSettings>& answer) {
    DBOptiosExecute(m_targets, [&](const ArchiveSettings& current) {
      settle();
      m_shown = current;
      return answer;
    });
  }

  // Made by the fixture's clock, so these timers fire only when a test advances that clock.
  std::unique_ptr<Timer> m_dbWrite = m_clock.createTimer();
  std::unique_ptr<Timer> m_dbErase = m_clock.createTimer();
  std::unique_ptr<Timer> m_chartTimer = m_clock.createTimer();
  RecordingKeys m_keys;
  QStringList m_steps;
  QList<bool> m_status;
  // What the live-view callback reports. False models the archive view, in which the chart timer
  // must stay off.
  bool m_live = true;
  ArchiveSettings m_shown;
  // Members are initialised in the order they are declared, so the three timers already exist when
  // the targets bind references to them.
  DbOptionsTargets m_targets{m_archive,
                             m_keys,
                             *m_dbWrite,
                             *m_dbErase,
                             *m_chartTimer,
                             [this] { return m_live; },
                             [this] { m_steps.append(QStringLiteral("stop")); },
                             [this] { m_steps.append(QStringLiteral("start")); }};
};

// The archive is unreachable before the command runs. Choosing the fixture's file must connect it,
// and both polling steps must have run before any settling.
TEST_F(DbOptionsCommandTest, ValidFileChosenWithoutArchiveAtStartSwitchesWritingOn) {
  ArchiveSettings missing = chosen();
  missing.dbFileName = m_folder.file(QStringLiteral("missing.fdb"));
  m_archive.setSettings(missing);
  m_archive.Connect();
  settle();
  ASSERT_FALSE(m_archive.dbConnected());

  execute(chosen(1000, 0));
  EXPECT_EQ(m_steps, (QStringList{QStringLiteral("stop"), QStringLiteral("start")}))
      << "polling never waits for the archive";
  settle();
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(m_status.last(), true);
  // Five keys, in this order, each under GENERAL.
  EXPECT_EQ(m_keys.written,
            (QStringList{QStringLiteral("GENERAL/DB_FILE_NAME=") + archivePath(),
                         QStringLiteral("GENERAL/DB_USER_NAME=SYSDBA"), QStringLiteral("GENERAL/DB_PASSWORD=vaultpass"),
                         QStringLiteral("GENERAL/DB_PERIOD=1000"), QStringLiteral("GENERAL/DB_DEPTH=0")}));
  // The new period becomes the write timer's interval, and depth 0 switches the erase timer off.
  EXPECT_EQ(m_dbWrite->interval(), 1000);
  EXPECT_TRUE(m_dbWrite->isEnabled());
  EXPECT_TRUE(m_chartTimer->isEnabled());
  EXPECT_FALSE(m_dbErase->isEnabled());
  // No log line may contain the password text.
  for (const QString& line : m_log.lines)
    EXPECT_FALSE(line.contains(QStringLiteral("vaultpass"))) << line.toStdString();
}

// Period 0 leaves the write timer disabled, yet the value 0 is still stored in both the archive
// settings and the keys.
TEST_F(DbOptionsCommandTest, PeriodZeroSwitchesToImmediateWriting) {
  connectArchive();
  execute(chosen(0, 0));
  settle();
  EXPECT_FALSE(m_dbWrite->isEnabled());
  EXPECT_EQ(m_archive.settings().archivePeriodMs, 0);
  EXPECT_TRUE(m_keys.written.contains(QStringLiteral("GENERAL/DB_PERIOD=0")));
}

// With depth 0 the erase timer stays off and both rows remain. Applying a depth then switches the
// timer on and runs the purge at once, before any erase tick, so one of the two rows is gone.
TEST_F(DbOptionsCommandTest, DepthRunsThePurgeAtOnceAndNoDepthLeavesItOff) {
  connectArchive();
  run({QStringLiteral("INSERT INTO VALS VALUES ('000001', '2011.3.27 8:0:0.000', 1);"),
       QStringLiteral("INSERT INTO VALS VALUES ('000001', '2011.3.29 8:0:0.000', 2);")});
  execute(chosen(5000, 0));
  settle();
  EXPECT_FALSE(m_dbErase->isEnabled());
  EXPECT_EQ(rowCount(), 2);
  execute(chosen(5000, 1));
  settle();
  EXPECT_TRUE(m_dbErase->isEnabled());
  EXPECT_EQ(rowCount(), 1);
}

// The chart timer was off and the live check reports the archive view, so applying settings must
// not switch the timer back on.
TEST_F(DbOptionsCommandTest, ArchiveViewKeepsTheChartTimerOff) {
  connectArchive();
  m_live = false;
  m_chartTimer->setEnabled(false);
  execute(chosen());
  settle();
  EXPECT_FALSE(m_chartTimer->isEnabled());
}

// On cancel the form was still shown the current settings, but no polling step runs, no key is
// written and every timer stays enabled.
TEST_F(DbOptionsCommandTest, CancelChangesNothing) {
  connectArchive(1500, 2);
  execute(std::nullopt);
  EXPECT_EQ(m_shown.archivePeriodMs, 1500);
  EXPECT_TRUE(m_steps.isEmpty());
  EXPECT_TRUE(m_keys.written.isEmpty());
  EXPECT_TRUE(m_archive.dbConnected());
  for (Timer* timer : {m_dbWrite.get(), m_dbErase.get(), m_chartTimer.get()}) EXPECT_TRUE(timer->isEnabled());
}

// Drives the real form twice, leaving it once with Escape and once with Cancel. In both cases the
// period typed before leaving must not reach the archive settings.
TEST_F(DbOptionsCommandTest, EscapeAndCancelOnTheRealDialogChangeNothing) {
  connectArchive(1500, 2);
  ScriptedOperator op;
  for (const bool escape : {true, false}) {
    // Queued before the modal form starts its own event loop, so it runs inside that loop while
    // the form is the active modal widget.
    QTimer::singleShot(0, [escape] {
      auto* form = qobject_cast<TDBOptionsForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->DBPeriodEdit->setText(QStringLiteral("7"));
      if (escape)
        QTest::keyClick(form->DBDepthCombo, Qt::Key_Escape);
      else
        form->CancelButton->click();
    });
    DBOptiosExecute(m_targets, [&](const ArchiveSettings& current) { return askDbOptions(current, op, nullptr); });
    settle();
    EXPECT_TRUE(m_steps.isEmpty());
    EXPECT_EQ(m_archive.settings().archivePeriodMs, 1500);
    EXPECT_TRUE(m_archive.dbConnected());
    EXPECT_TRUE(m_dbWrite->isEnabled());
  }
}

// Pressing OK without editing still passes the value through the form, so 1500 ms comes back as
// whole seconds, 1000.
TEST_F(DbOptionsCommandTest, OkOnTheRealDialogStoresTheWholeSeconds) {
  connectArchive(1500, 0);
  ScriptedOperator op;
  QTimer::singleShot(0, [] {
    auto* form = qobject_cast<TDBOptionsForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->OkButton->click();
  });
  DBOptiosExecute(m_targets, [&](const ArchiveSettings& current) { return askDbOptions(current, op, nullptr); });
  settle();
  EXPECT_EQ(m_archive.settings().archivePeriodMs, 1000);
  EXPECT_TRUE(m_keys.written.contains(QStringLiteral("GENERAL/DB_PERIOD=1000")));
  EXPECT_TRUE(m_archive.dbConnected());
}

// Both polling callbacks throw. The error reaches the caller, yet the new period and depth are
// applied, the archive is reconnected and all three timers run again. Start is still tried after
// stop has failed.
TEST_F(DbOptionsCommandTest, PollingTimersAndConnectionComeBackWhenAStepThrows) {
  connectArchive();
  m_targets.stopPolling = [] { throw std::runtime_error("port stuck"); };
  m_targets.startPolling = [this] {
    m_steps.append(QStringLiteral("start"));
    throw std::runtime_error("port gone");
  };
  EXPECT_THROW(execute(chosen(2000, 1)), std::runtime_error);
  settle();
  EXPECT_EQ(m_steps, QStringList{QStringLiteral("start")});
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(m_archive.settings().archivePeriodMs, 2000);
  EXPECT_EQ(m_dbWrite->interval(), 2000);
  for (Timer* timer : {m_dbWrite.get(), m_dbErase.get(), m_chartTimer.get()}) EXPECT_TRUE(timer->isEnabled());
}

}  // namespace
}  // namespace kvel::test
