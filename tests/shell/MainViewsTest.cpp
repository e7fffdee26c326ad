/*
 * Drives the main window's tree of points and devices, its parameter list, charts, title and
 * actions. Before each test the fixture writes a settings file that names parameter codes 3 and 7.
 * The form then starts on a configuration built in code. Values are written straight into the
 * form's device store and appear in the views only after the manual clock advances. Some tests set
 * a default locale to fix the decimal separator in expected texts, so TearDown restores the saved
 * one.
 */
#include "app/ApplicationTitle.h"
#include "app/ConfigTree.h"
#include "app/MainStatusBar.h"
#include "app/ParameterList.h"
#include "charts/TrendChartArea.h"
#include "config/FixedName.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QChart>
#include <QGuiApplication>
#include <QLocale>

namespace kvel::test {
namespace {

class MainViewsTest : public MainWindowFixture {
 protected:
  // The default locale at fixture construction, put back in TearDown.
  QLocale savedLocale;

  void SetUp() override {
    // Codes 3 and 7 are named Level and Temperature here, and the devices built below select
    // exactly those codes through their bit masks.
    writeSettings("[DEVICES]\nD0=Gauge\n[D_P]\nP0=0xFF\n[PARAMETERS]\n0x03=Level\n0x07=Temperature\n");
  }
  void TearDown() override { QLocale::setDefault(savedLocale); }

  void startWith(const std::function<void(Configuration&)>& build) {
    // The configuration is passed as a lower-case -f: argument, the form that startup honours.
    start({QStringLiteral("-f:") + writeConfiguration(QStringLiteral("site.cfg"), build)});
  }
  ConfigTree& tree() { return *form->views().Tree; }
  ParameterList& list() { return *form->views().List; }
  QString cell(int row, int column) { return list().item(row, column)->text(); }
  // A reference into the form's live configuration, so writes through it are what the next refresh
  // shows.
  Device& device(int point, int index) { return form->configuration().points[point].devices[index]; }
};

void pointWithDevice(Configuration& c) {
  c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
  // The last argument is a mask of parameter codes: bits 3 and 7 give the two rows Level and
  // Temperature.
  c.appendDevice(0, u"Устройство", 0, 5, (1u << 3) | (1u << 7));
}

TEST_F(MainViewsTest, OnePointWithoutDevicesSelectsNothing) {
  startWith([](Configuration& c) { c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1); });
  EXPECT_EQ(tree().topLevelItemCount(), 1);
  // With no device under the point, no node becomes current and the list stays empty, yet DevEdit
  // stays enabled.
  EXPECT_EQ(tree().currentItem(), nullptr);
  EXPECT_EQ(list().rowCount(), 0);
  EXPECT_TRUE(form->actions().DevEdit->isEnabled());
}

TEST_F(MainViewsTest, DeviceRowsCarryTheirCodesInOrder) {
  startWith(pointWithDevice);
  // The point's node is selected first and lists the device's parameters by device name.
  ASSERT_EQ(list().rowCount(), 2);
  EXPECT_EQ(cell(0, ParameterList::NameColumn), QStringLiteral("Устройство.Level"));

  // Selecting the device node replaces the point-level rows, whose names carry the device name,
  // with plain parameter names.
  tree().setCurrentItem(tree().topLevelItem(0)->child(0));
  ASSERT_EQ(list().rowCount(), 2);
  EXPECT_EQ(cell(0, ParameterList::NameColumn), QStringLiteral("Level"));
  EXPECT_EQ(cell(1, ParameterList::NameColumn), QStringLiteral("Temperature"));
  // A row key is a six-character code prefix, a bar, then the dotted path point.device.parameter.
  EXPECT_EQ(list().rowKey(0), QStringLiteral("000003|Адаптер_1.Устройство.Level"));
  EXPECT_EQ(list().rowKey(1), QStringLiteral("000007|Адаптер_1.Устройство.Temperature"));
  // Column 0 items are user-checkable; the tick decides which rows a click sends to the charts.
  EXPECT_EQ(list().item(0, 0)->flags() & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
}

TEST_F(MainViewsTest, AfterStartEveryRowShowsNoValueNotConnected) {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  startWith(pointWithDevice);
  ASSERT_EQ(list().rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    // This is the text shown before any publication, with three decimals and the comma separator
    // of the Russian locale set above.
    EXPECT_EQ(cell(row, ParameterList::ValueColumn), QStringLiteral("9999999,000"));
    EXPECT_EQ(cell(row, ParameterList::QualityColumn), QStringLiteral("Плохое - устройство не подключено"));
    EXPECT_TRUE(samePicture(list().item(row, 0)->icon(), ImageFault));
  }
}

TEST_F(MainViewsTest, RefreshAfterEachPublicationUpdatesRowsAndPictures) {
  QLocale::setDefault(QLocale(QLocale::C));
  startWith(pointWithDevice);
  tree().setCurrentItem(tree().topLevelItem(0)->child(0));
  QTreeWidgetItem* pointNode = tree().topLevelItem(0);
  QTreeWidgetItem* deviceNode = pointNode->child(0);

  Device& d = device(0, 0);
  // 12.099853515625 shows as 12.100 because the value column keeps three decimals, rounding
  // 12.0998 up.
  d.values[3] = 12.099853515625f;
  d.qualities[3] = QualityGood;
  d.qualities[7] = 0x40;  // a word of no meaning here keeps the text as it was
  d.answered = 1;
  d.missCount = 0;
  // One second of the manual clock drives a refresh; until then the cells keep their startup text.
  clock.advance(1000);
  EXPECT_EQ(cell(0, ParameterList::ValueColumn), QStringLiteral("12.100"));
  EXPECT_EQ(cell(0, ParameterList::QualityColumn), QStringLiteral("Норма - без уточнений"));
  EXPECT_TRUE(samePicture(list().item(0, 0)->icon(), ImageGood));
  EXPECT_EQ(cell(1, ParameterList::QualityColumn), QStringLiteral("Плохое - устройство не подключено"));
  EXPECT_TRUE(samePicture(list().item(1, 0)->icon(), ImageFault));
  // The point's port is missing on this machine: no fault shown for the point.
  EXPECT_TRUE(samePicture(pointNode->icon(0), ImageGood));
  // The device node is good because it answered with no misses.
  EXPECT_TRUE(samePicture(deviceNode->icon(0), ImageGood));

  // Hidden in the notification area, the views keep their last state.
  form->ShowHideExecute();
  // While the window is hidden to the tray, refreshes leave rows and pictures alone. The value
  // stays 12.100 and the device stays good although four misses were set.
  ASSERT_TRUE(form->isHiddenToTray());
  d.values[3] = 1.0f;
  d.missCount = 4;
  clock.advance(1000);
  EXPECT_EQ(cell(0, ParameterList::ValueColumn), QStringLiteral("12.100"));
  EXPECT_TRUE(samePicture(deviceNode->icon(0), ImageGood));

  form->ShowHideExecute();
  // Shown again and ticked once more, the views take the store's current state: 1.0 prints as
  // 1.000, and with missCount 4 the device shows the fault picture.
  clock.advance(1000);
  EXPECT_EQ(cell(0, ParameterList::ValueColumn), QStringLiteral("1.000"));
  EXPECT_TRUE(samePicture(deviceNode->icon(0), ImageFault));
}

TEST_F(MainViewsTest, AClickGivesTheTickedRowsToTheCharts) {
  startWith([](Configuration& c) {
    c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
    c.appendDevice(0, u"Резервуар", 0, 1, (1u << 1) | (1u << 3));
  });
  tree().setCurrentItem(tree().topLevelItem(0)->child(0));
  ASSERT_EQ(list().rowCount(), 2);
  list().item(0, ParameterList::NameColumn)->setCheckState(Qt::Checked);
  // The clicked signal is emitted directly, so the charts take the ticked rows without a real
  // mouse event.
  Q_EMIT list().clicked(list().model()->index(0, ParameterList::NameColumn));
  // Code 1 is charted on the level chart, the first one.
  EXPECT_EQ(form->views().Charts->slotChart(0), 0);
  EXPECT_EQ(form->views().Charts->slotArchiveId(0), QStringLiteral("000001"));
  // Only the ticked row takes a slot; slot 1 stays unused at -1.
  EXPECT_EQ(form->views().Charts->slotChart(1), -1);
}

TEST_F(MainViewsTest, ReplacingTheConfigurationTakesItsSeriesOffTheCharts) {
  const auto tank = [](Configuration& c) {
    c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
    c.appendDevice(0, u"Резервуар", 0, 1, 1u << 1);
  };
  const QString other = writeConfiguration(QStringLiteral("other.cfg"), tank);
  struct Case {
    const char* command;
    std::function<void()> run;
  };
  // Each way of replacing the configuration runs on a fresh form; for Open, op is primed first to
  // supply the path.
  const Case cases[] = {
      {"New", [&] { form->actions().FileCreate->trigger(); }},
      {"Open",
       [&] {
         op.choosePath(other);
         form->actions().FileOpen->trigger();
       }},
  };
  for (const Case& c : cases) {
    startWith(tank);
    tree().setCurrentItem(tree().topLevelItem(0)->child(0));
    list().item(0, ParameterList::NameColumn)->setCheckState(Qt::Checked);
    Q_EMIT list().clicked(list().model()->index(0, ParameterList::NameColumn));
    ASSERT_EQ(form->views().Charts->slotChart(0), 0) << c.command;
    c.run();
    // After the replacement, slot 0 is freed and chart 0 has no series left.
    EXPECT_EQ(form->views().Charts->slotChart(0), -1) << c.command;
    EXPECT_TRUE(form->views().Charts->chart(0)->series().isEmpty()) << c.command;
    // Destroying the form lets the next case start from a new one.
    end();
  }
}

TEST_F(MainViewsTest, APointWhosePortFailsToOpenShowsTheFaultPicture) {
  // Registered, so a port object exists, but nothing can be opened there.
  writeSettings("[SERIALCOMM]\nX=/tmp/kvel-nope0\n");
  startWith([](Configuration& c) {
    c.appendPoint(u"Адаптер_1", "/tmp/kvel-nope0", 1.0f, 1);
    c.appendDevice(0, u"Устройство", 0, 5, 1u << 3);
  });
  // A port object exists because the settings file lists the path under SERIALCOMM, though nothing
  // can be opened there.
  ASSERT_EQ(form->serialPorts().size() >= 1, true);
  // Three seconds of clock let the point try and fail to open its port, so both its node and the
  // device node show the fault picture.
  clock.advance(3000);
  EXPECT_TRUE(samePicture(tree().topLevelItem(0)->icon(0), ImageFault));
  EXPECT_TRUE(samePicture(tree().topLevelItem(0)->child(0)->icon(0), ImageFault));
  // The node's tool tip says why, as of the last publication; after four polls the device
  // counts as not answering.
  clock.advance(2000);
  // The tool tip is split into lines so each expected line can be found wherever it stands.
  const QStringList tip = tree().topLevelItem(0)->toolTip(0).split(QLatin1Char('\n'));
  for (const char* line :
       {"Запросов отправлено: 0", "Приборов не отвечает: 1", "Ответов за последнюю минуту: запросов не было"})
    EXPECT_TRUE(tip.contains(QString::fromUtf8(line))) << line << "\n" << tip.join('\n').toStdString();
  const QString opens = QStringLiteral("Ошибок открытия порта: ");
  const auto opensLine = std::find_if(tip.begin(), tip.end(), [&](const QString& l) { return l.startsWith(opens); });
  ASSERT_NE(opensLine, tip.end());
  // The number after the prefix counts failed opens; at least five are expected by this point.
  EXPECT_GE(opensLine->mid(opens.size()).toInt(), 5);
  // The last line ends with the operating system's text for a missing file.
  EXPECT_TRUE(tip.last().endsWith(QStringLiteral("): No such file or directory"))) << tip.last().toStdString();
}

TEST_F(MainViewsTest, APointWithMoreThan512ParametersListsThemAllAndShowsThoseInView) {
  startWith([](Configuration& c) {
    c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
    // Devices numbered 1 to kMaxDevices each select every bit of the mask, so the point lists
    // kMaxDevices times kParameterCodes rows.
    for (int j = 0; j < kMaxDevices; ++j) c.appendDevice(0, u"D", 0, static_cast<std::uint8_t>(j + 1), 0xFFFFFFFFu);
  });
  ASSERT_EQ(list().rowCount(), kMaxDevices * kParameterCodes);
  EXPECT_EQ(list().rowKeys().size(), kMaxDevices * kParameterCodes);
  EXPECT_TRUE(list().rowKey(kMaxDevices * kParameterCodes - 1).startsWith(QStringLiteral("007F1F|")));
  clock.advance(1000);

  // Each second rewrites the rows in view only; a row scrolled into view shows the store at once.
  QLocale::setDefault(QLocale(QLocale::C));
  // The list must be visible for in-view refresh to matter, and the C locale fixes the decimal
  // point in the expected text.
  form->show();
  ASSERT_TRUE(list().isVisible());
  const int last = kMaxDevices * kParameterCodes - 1;
  // This writes the last code of the last device, which is the last row, while that row is still
  // out of view.
  device(0, kMaxDevices - 1).values[kParameterCodes - 1] = 5.0f;
  clock.advance(1000);
  // Scrolled into view, the row must show 5.000 straight from the store, with no further tick.
  list().scrollToBottom();
  EXPECT_EQ(cell(last, ParameterList::ValueColumn), QStringLiteral("5.000"));
}

TEST_F(MainViewsTest, TitleMarksUnsavedChangesAndMatchesTheApplicationTitle) {
  startWith(pointWithDevice);
  const QString version = QStringLiteral(KVEL_VERSION);
  // The title begins with the configuration's base name, site; FileSave stays disabled while
  // nothing is modified.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("site - KVEL Quorralink v%1 (beta)").arg(version));
  EXPECT_FALSE(form->actions().FileSave->isEnabled());
  form->configuration().modified = true;
  // The flag is set by hand here, so the title is recomputed through UpdateTitle.
  form->UpdateTitle();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("site - KVEL Quorralink v%1 (Не сохранено) (beta)").arg(version));
  // The application-wide title follows the window title, unsaved marker included.
  EXPECT_EQ(applicationTitle(), form->windowTitle());
  EXPECT_TRUE(form->actions().FileSave->isEnabled());
}

TEST_F(MainViewsTest, ActionsCarryTheirCaptionsHintsAndShortcuts) {
  start();
  const MainActions& a = form->actions();
  struct Case {
    QAction* action;
    const char16_t* caption;
    const char16_t* hint;
    QKeySequence shortcut;
  };
  const Case cases[] = {
      {a.FileCreate, u"Создать", u"Создать новую конфигурацию", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {a.FileExit, u"Выход", u"Выйти из программы", QKeySequence(Qt::ALT | Qt::Key_F4)},
      {a.DevEdit, u"Изменить", u"Изменить свойства выбранного устройства", QKeySequence(Qt::Key_Return)},
      {a.Restart, u"Перезапуск", u"Перезапустить сервер", QKeySequence()},
      {a.HelpHelp, u"Справка", u"Показать файл справки", QKeySequence(Qt::Key_F1)},
      {a.ShowHide, u"Скрыть/Показать", u"", QKeySequence()},
  };
  // Every action must carry a non-null icon. ShowHide has an empty status tip, and both Restart
  // and ShowHide have no shortcut.
  for (const Case& c : cases) {
    EXPECT_EQ(c.action->text(), QString::fromUtf16(c.caption));
    EXPECT_EQ(c.action->statusTip(), QString::fromUtf16(c.hint));
    EXPECT_EQ(c.action->shortcut(), c.shortcut) << c.action->text().toStdString();
    EXPECT_FALSE(c.action->icon().isNull());
  }
}

}  // namespace
}  // namespace kvel::test
