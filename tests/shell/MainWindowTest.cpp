/*
 * Tests the main window's startup from a temporary folder, its tray and status-bar behaviour,
 * restart and exit. Each test writes settings and configuration files, starts the form with chosen
 * arguments and checks the form's state and the scripted operator's record of questions and
 * errors. Tests that start twice call end in between, so only one form exists at a time. Some
 * tests read kvel.ini after end because the settings are written when the form goes away.
 */
#include "app/ApplicationTitle.h"
#include "app/MainStatusBar.h"
#include "app/SingleInstanceLock.h"
#include "app/TrayIcon.h"
#include "archive/ArchiveWriter.h"
#include "charts/TrendCharts.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"
#include "opc/COPCServer.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QStatusTipEvent>

namespace kvel::test {
namespace {

void onePoint(Configuration& c, const char* name) {
  c.appendPoint(QString::fromLatin1(name), "ttyNONE", 4.2f, 1);
  // Mask 0x3 selects parameter codes 0 and 1.
  c.appendDevice(0, u"Устройство", 0, 1, 0x3);
}

using StartupTest = MainWindowFixture;

TEST_F(StartupTest, WithoutSettingsFileEverythingTakesItsDefault) {
  start();
  EXPECT_EQ(form->windowTitle(),
            QStringLiteral("Новая - KVEL Quorralink v%1 (beta)").arg(QStringLiteral(KVEL_VERSION)));
  EXPECT_EQ(applicationTitle(), form->windowTitle());
  const Configuration& c = form->configuration();
  EXPECT_EQ(c.pointCount, 0);
  EXPECT_EQ(c.configName, QStringLiteral("Новая"));
  EXPECT_TRUE(c.untitled);
  EXPECT_EQ(form->catalog().typeCount, 0);
  // With no settings file, the catalog has no device types and every parameter code is nameless.
  for (int code = 0; code < kParameterCodes; ++code) EXPECT_TRUE(form->catalog().parameterName(code).isEmpty());
  // The archive database defaults to data.fdb in the program folder, and with logging off no log
  // folder appears.
  EXPECT_EQ(form->settings().dbFileName, QDir(folder.path()).filePath(QStringLiteral("data.fdb")));
  EXPECT_FALSE(form->settings().logEnabled);
  EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("log"))));
  EXPECT_FALSE(form->archive().dbConnected());
  EXPECT_EQ(form->statusPanels().archiveStateText(), QStringLiteral("Запись в БД отключена"));
  EXPECT_FALSE(form->actions().Restart->isEnabled());
  EXPECT_FALSE(form->actions().FileSave->isEnabled());
  EXPECT_TRUE(op.shown().isEmpty());
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(StartupTest, GraphPeriodIsWrittenAtTheEnd) {
  start();
  end();
  // Even defaults are written at the end: GRAPH_PERIOD=0 appears after a start without settings.
  EXPECT_TRUE(folder.read(QStringLiteral("kvel.ini")).contains("GRAPH_PERIOD=0"));

  writeSettings("[GENERAL]\r\nGRAPH_PERIOD=3\r\n");
  start();
  EXPECT_EQ(form->charts().graphPeriod(), 3);
  EXPECT_EQ(form->charts().chartWindowMinutes(), -120);
  // The period changed at run time is what end saves, replacing the 3 read at start.
  form->charts().applyGraphPeriod(5);
  end();
  EXPECT_TRUE(folder.read(QStringLiteral("kvel.ini")).contains("GRAPH_PERIOD=5"));
}

TEST_F(StartupTest, LastLowerCaseConfigurationArgumentWins) {
  const QString first = writeConfiguration(QStringLiteral("first.cfg"), [](Configuration& c) { onePoint(c, "A"); });
  const QString second = writeConfiguration(QStringLiteral("second.cfg"), [](Configuration& c) { onePoint(c, "B"); });
  // Upper-case -F: arguments are skipped and the last lower-case one wins. second is loaded though
  // first appears three times, and its path is stored as MAIN_CFG.
  start({QStringLiteral("-f:") + first, QStringLiteral("-F:") + first, QStringLiteral("-f:") + second,
         QStringLiteral("-F:") + first});
  EXPECT_EQ(form->configuration().configName, QStringLiteral("second"));
  EXPECT_EQ(fixedName(form->configuration().points[0].name), QStringLiteral("B"));
  EXPECT_TRUE(folder.read(QStringLiteral("kvel.ini")).contains(("MAIN_CFG=" + second).toUtf8()));
}

TEST_F(StartupTest, UpperCaseArgumentIsIgnoredAndTheSettingsFileNamesTheConfiguration) {
  const QString saved = writeConfiguration(QStringLiteral("saved.cfg"), [](Configuration& c) { onePoint(c, "A"); });
  const QString other = writeConfiguration(QStringLiteral("other.cfg"), [](Configuration& c) { onePoint(c, "B"); });
  writeSettings(("[GENERAL]\nMAIN_CFG=" + saved + "\n").toUtf8());
  // The upper-case argument alone does not override MAIN_CFG, so saved is loaded.
  start({QStringLiteral("-F:") + other});
  EXPECT_EQ(form->configuration().configName, QStringLiteral("saved"));
}

TEST_F(StartupTest, AFailedStepIsReportedAndTheRestStillRuns) {
  const QString path = writeConfiguration(QStringLiteral("site.cfg"), [](Configuration& c) { onePoint(c, "A"); });
  // A file where the log folder should be: no log can be made.
  folder.write(QStringLiteral("log"), "not a folder");
  writeSettings("[GENERAL]\nLOG=1\n[DEVICES]\nD0=Gauge\n");
  // LOG=1 with a file in the log folder's place makes one startup step fail, yet the configuration
  // and the catalog still load.
  start({QStringLiteral("-f:") + path});
  // Either a shown message or an error record satisfies the check.
  EXPECT_FALSE(op.shown().isEmpty() && op.errors().isEmpty());
  EXPECT_EQ(form->configuration().pointCount, 1);
  EXPECT_EQ(form->catalog().typeCount, 1);
  EXPECT_EQ(form->configuration().configName, QStringLiteral("site"));
}

TEST_F(StartupTest, EmbeddingStartsHiddenAndShowHideBringsTheWindowUp) {
  start({QStringLiteral("-Embedding")});
  form->showMaximized();
  // With -Embedding the form hides itself to the tray even after showMaximized, so the test waits
  // for that instead of checking at once.
  ASSERT_TRUE(waitUntil([&] { return form->isHiddenToTray(); }));
  EXPECT_FALSE(form->isVisible());
  form->ShowHideExecute();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isHiddenToTray());
  // The ShowHide action toggles the window as ShowHideExecute does.
  form->actions().ShowHide->trigger();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(StartupTest, CloseBoxHidesAndKeepsRunning) {
  start();
  form->show();
  ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
  // close returns false because the close is refused and the window goes to the tray instead.
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isHiddenToTray());
  EXPECT_FALSE(form->isVisible());
}

// With no notification area nothing could bring a hidden window back: the close box and a
// hidden start minimise it instead.
TEST_F(StartupTest, WithoutATrayTheCloseBoxAndAHiddenStartMinimise) {
  trayAvailable = false;
  for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("-Embedding")}}) {
    start(arguments);
    form->showMaximized();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    // Only the normal start needs the close box; with -Embedding the hidden start alone leads to
    // minimising.
    if (arguments.isEmpty()) {
      EXPECT_FALSE(form->close());
    }
    ASSERT_TRUE(waitUntil([&] { return form->isMinimized(); })) << arguments.size();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isHiddenToTray());
    // The tray icon object exists but stays invisible.
    EXPECT_FALSE(form->findChild<QSystemTrayIcon*>()->isVisible());
    end();
  }
}

TEST_F(StartupTest, TrayIconCarriesItsHintAndMenu) {
  start();
  auto* tray = form->findChild<TrayIcon*>();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("KVEL OPC Server"));
  const QList<QAction*> items = tray->TrayPopup->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0], form->actions().ShowHide);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2], form->actions().Restart);
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(items[4], form->actions().FileExit);
}

TEST_F(StartupTest, HintsGoToStatusPanelZero) {
  start();
  QStatusTipEvent tip(QStringLiteral("Выйти из программы"));
  // A status tip sent to the form lands in panel 0 as the hint.
  QCoreApplication::sendEvent(form.get(), &tip);
  EXPECT_EQ(form->statusPanels().hint(), QStringLiteral("Выйти из программы"));
}

// The archive's failure stays in panel 0 while the archive is away and goes when it is back,
// unless the operator's own hint has taken its place.
TEST(StatusBarTest, AnArchiveFailureLeavesThePanelWhenTheArchiveIsBack) {
  bool connected = true;
  // The first callback reports the archive's connection and is read at each archiveStateChanged;
  // connected is flipped below to take the archive away and bring it back.
  MainStatusBar bar([&] { return connected; }, [] { return std::int64_t{0}; }, nullptr);
  const QString failure = QStringLiteral("Ошибка БД: unavailable database");
  const struct {
    QString laterHint;
    QString shownWhenBack;
  } cases[] = {{QString(), QString()}, {QStringLiteral("Выйти из программы"), QStringLiteral("Выйти из программы")}};
  for (const auto& c : cases) {
    connected = false;
    bar.setArchiveMessage(failure);
    bar.archiveStateChanged();
    EXPECT_EQ(bar.hint(), failure);
    // In the second case the operator's hint replaces the failure while the archive is away, so it
    // stays when the archive returns; in the first case the panel ends up empty.
    if (!c.laterHint.isEmpty()) bar.setHint(c.laterHint);
    connected = true;
    bar.archiveStateChanged();
    EXPECT_EQ(bar.hint(), c.shownWhenBack);
    EXPECT_EQ(bar.archiveStateText(), QStringLiteral("Запись в БД включена"));
  }
}

TEST_F(StartupTest, RestartClosesWhatTheNewProcessNeedsAndStartsItWithoutArguments) {
  TempFolder runtime;
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR points at a fresh temporary folder while the locks exist and is restored at
  // the end.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  SingleInstanceLock lock(QString::fromLatin1(kInstanceLockName));
  ASSERT_EQ(lock.acquire(), SingleInstanceLock::Result::Acquired);
  const QString path = writeConfiguration(QStringLiteral("site.cfg"), [](Configuration& c) { onePoint(c, "A"); });
  start({QStringLiteral("-f:") + path}, &lock);
  form->configuration().modified = true;
  // The unsaved-changes question is answered No, so restart goes on without saving.
  op.answer(false);

  form->RestartExecute();
  EXPECT_EQ(op.asked(), QStringList{QStringLiteral("Текущая конфигурация не сохранена.\nСохранить?")});
  // Before the new process starts, restart must have released the instance lock, the serial ports
  // and the UA endpoint. A second lock on the same name proves the release.
  EXPECT_FALSE(lock.isHeld());
  EXPECT_TRUE(form->serialPorts().empty());
  EXPECT_EQ(form->uaEndpoint(), nullptr);
  // The new process is the program path with no arguments, recorded by the fixture instead of
  // being run.
  EXPECT_EQ(startedPrograms, QStringList{folder.file(QStringLiteral("kvel"))});
  SingleInstanceLock next(QString::fromLatin1(kInstanceLockName));
  EXPECT_EQ(next.acquire(), SingleInstanceLock::Result::Acquired);
  end();
  qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST_F(StartupTest, ExitAsksWhileClientsAreAttachedAndNoKeepsRunning) {
  start();
  // Each new form's server is waited for before client counts are used.
  form->opcServer().waitForInitialization();
  EXPECT_TRUE(quitsApplication([&] { form->FileExitExecute(); }));
  EXPECT_TRUE(op.asked().isEmpty());

  end();
  start();
  form->opcServer().waitForInitialization();
  // With one client attached, Exit asks kShutdownQuestion, and answering No keeps both the client
  // and the loop.
  form->opcServer().GBOnClientAttach(1);
  op.answer(false);
  EXPECT_FALSE(quitsApplication([&] { form->FileExitExecute(); }));
  EXPECT_EQ(op.asked(), QStringList{kShutdownQuestion});
  EXPECT_EQ(form->opcServer().attachedClients(), 1);
  op.answer(true);
  // The FileExit action takes the same path as FileExitExecute.
  EXPECT_TRUE(quitsApplication([&] { form->actions().FileExit->trigger(); }));
}

TEST_F(StartupTest, AServiceStopTellsClientsWithoutAsking) {
  start();
  ASSERT_NE(form->uaEndpoint(), nullptr);
  EXPECT_TRUE(form->uaEndpoint()->isListening());
  form->opcServer().waitForInitialization();
  form->opcServer().GBOnClientAttach(1);
  form->configuration().appendPoint(u"A", "ttyNONE", 4.2f, 1);
  form->configuration().modified = true;
  // This ending goes ahead with a client attached and unsaved changes. It asks nothing, writes no
  // Новая.cfg and stops the UA endpoint from listening.
  EXPECT_TRUE(quitsApplication([&] { form->EndWithoutQuestions(); }));
  EXPECT_TRUE(op.asked().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Новая.cfg"))));
  EXPECT_FALSE(form->uaEndpoint()->isListening());
}

}  // namespace
}  // namespace kvel::test
