/*
 * Shows the main window and its dialogs under xcb with a window manager and checks the titles the
 * manager displays through shownTitle. Layout checks cover the parameter list and the charts at
 * several window sizes. DesktopTest skips each of its tests when g_desktopMissing is non-empty and
 * writes a minimal settings file first. Each test then writes a configuration if it needs one,
 * calls start and shows the form. ProgramIconTest and StandardDialogsTest use no fixture, so they
 * run without a desktop too.
 */
#include "app/AboutBox.h"
#include "app/ConfigTree.h"
#include "app/ParameterList.h"
#include "app/WindowOperator.h"
#include "archive/TrendChartArea.h"
#include "archive/TrendLegend.h"
#include "config/Type_select.h"
#include "tests/shell/DesktopSession.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace kvel::test {
namespace {

// The window on a desktop with a window manager, where Qt's xcb platform decides what the
// titles read.
class DesktopTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    // main sets g_desktopMissing before any test runs; it is dereferenced without a check.
    if (!g_desktopMissing->empty()) GTEST_SKIP() << "no desktop for the window manager's titles: " << *g_desktopMissing;
    writeSettings("[DEVICES]\nD0=Gauge\n[D_P]\nP0=0xFF\n[PARAMETERS]\n0x03=Level\n");
  }

  // What the window manager shows once it shows the expected title, or after the wait.
  static QString shownOnceManaged(const QWidget& window, const QString& expected) {
    QString shown;
    // shown keeps the last title read even if the wait runs out, so a failing expectation prints
    // what the manager actually showed.
    waitUntil([&] { return (shown = shownTitle(window)) == expected; }, 5000);
    return shown;
  }

  // mainTitle("site", " (Не сохранено)") places the mark right after the version and before the
  // fixed suffix; with no mark, the version is followed directly by the suffix.
  static QString mainTitle(const char* configName, const char* mark = "") {
    return QStringLiteral("%1 - KVEL Quorralink v%2%3 (beta)")
        .arg(QString::fromUtf8(configName), QStringLiteral(KVEL_VERSION), QString::fromUtf8(mark));
  }
};

TEST_F(DesktopTest, MainWindowTitleFollowsTheFileCommandsAndEdits) {
  const QString path = writeConfiguration(QStringLiteral("site.cfg"), [](Configuration& c) {
    c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
    c.appendDevice(0, u"Первое", 0, 5, 1u << 3);
    c.appendDevice(0, u"Второе", 0, 6, 1u << 3);
  });
  start();
  form->show();
  const MainActions& a = form->actions();
  struct Step {
    const char* what;
    std::function<void()> act;
    QString title;
  };
  // The steps run in order on one window, each starting from the state the previous one left. Open
  // loads site.cfg, the edit deletes the second child of its first node after a yes, save clears
  // the mark, and new returns to the default name.
  const Step steps[] = {
      {"start", [] {}, mainTitle("Новая")},
      {"open",
       [&] {
         op.choosePath(path);
         a.FileOpen->trigger();
       },
       mainTitle("site")},
      {"edit",
       [&] {
         ConfigTree& tree = *form->views().Tree;
         tree.setCurrentItem(tree.topLevelItem(0)->child(1));
         op.answer(true);
         a.DevDelete->trigger();
       },
       mainTitle("site", " (Не сохранено)")},
      {"save", [&] { a.FileSave->trigger(); }, mainTitle("site")},
      {"new", [&] { a.FileCreate->trigger(); }, mainTitle("Новая")},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(form->windowTitle(), step.title) << step.what;
    // The widget's own title and the one the manager shows are both checked; the second can lag,
    // hence the wait.
    EXPECT_EQ(shownOnceManaged(*form, step.title), step.title) << step.what;
  }
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(DesktopTest, DialogsShowOnlyTheirOwnCaptions) {
  start();
  form->show();
  ASSERT_EQ(shownOnceManaged(*form, mainTitle("Новая")), mainTitle("Новая"));

  TAboutBox about(QIcon(), form.get());
  TTypeSelctionForm typeSelection(TypeSelectionRequest{{QStringLiteral("Точка подключения")}, 0}, form.get());
  // Each dialog is hidden before the next is shown, so the manager is asked about one dialog at a
  // time.
  for (QDialog* dialog : std::initializer_list<QDialog*>{&about, &typeSelection}) {
    dialog->show();
    EXPECT_EQ(shownOnceManaged(*dialog, dialog->windowTitle()), dialog->windowTitle());
    dialog->hide();
  }
  EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
  EXPECT_EQ(typeSelection.windowTitle(), QStringLiteral("Тип устройства"));

  // The operator's boxes are modal: their titles are read while they are open.
  WindowOperator windows;
  windows.setWindow(form.get());
  // inform and showError block in their box's loop, so the check is queued as a zero-delay single
  // shot that runs inside that loop. It reads the title, then closes the box so the call returns.
  // The result travels through a shared pointer that outlives the lambda. If no modal widget is
  // active, the result stays empty and the expectation fails.
  const auto shownByBox = [](const QString& expected) {
    auto shown = std::make_shared<QString>();
    QTimer::singleShot(0, [shown, expected] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      *shown = shownOnceManaged(*box, expected);
      box->close();
    });
    return shown;
  };
  const auto warning = shownByBox(QStringLiteral("Предупреждение"));
  windows.inform(QStringLiteral("Готово"));
  EXPECT_EQ(*warning, QStringLiteral("Предупреждение"));
  // The framework's error box carries the application's title, which is the main caption.
  const auto error = shownByBox(mainTitle("Новая"));
  windows.showError(QStringLiteral("Ошибка"));
  EXPECT_EQ(*error, mainTitle("Новая"));
}

TEST_F(DesktopTest, EditWithNothingSelectedInAOnePointTreeChangesNothing) {
  start({QStringLiteral("-f:") + writeConfiguration(QStringLiteral("one.cfg"), [](Configuration& c) {
           c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
         })});
  form->show();
  form->activateWindow();
  ConfigTree& tree = *form->views().Tree;
  tree.setFocus();
  // Taking the focus makes the only node current, without selecting it.
  ASSERT_TRUE(waitUntil([&] { return tree.currentItem() != nullptr; }, 5000));
  bool dialogOpened = false;
  // If DevEdit opened a modal dialog, its loop would run this shot, set the flag and close the
  // dialog. Otherwise the shot runs in processEvents below and finds no modal widget.
  QTimer::singleShot(0, [&dialogOpened] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      dialogOpened = true;
      modal->close();
    }
  });
  form->actions().DevEdit->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialogOpened);
  EXPECT_FALSE(form->configuration().modified);
}

TEST_F(DesktopTest, MaximisedOnThisScreenTheListShowsFourColumnsAndAThirtyCharacterName) {
  writeSettings("[DEVICES]\nD0=Gauge\n[D_P]\nP0=0xFF\n[PARAMETERS]\n0x03=Level\n0x07=Temperature\n");
  start({QStringLiteral("-f:") + writeConfiguration(QStringLiteral("site.cfg"), [](Configuration& c) {
           c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
           c.appendDevice(0, u"Датчик уровня резервуара", 0, 5, (1u << 3) | (1u << 7));
         })});
  form->showMaximized();
  // Maximising is asynchronous under the manager; the widths are checked only once the window has
  // grown.
  ASSERT_TRUE(waitUntil([&] { return form->width() >= 1200; }, 5000)) << form->width();
  ParameterList& list = *form->views().List;
  // The name cell holds 30 characters, and the column widths below must fit that text without a
  // horizontal scroll bar.
  ASSERT_EQ(list.item(0, ParameterList::NameColumn)->text().size(), 30);
  clock.advance(1000);  // the values and qualities of the first refresh
  QCoreApplication::processEvents();
  const QAbstractItemView& view = list;  // where the widest cell's width is public
  int total = 0;
  for (int c = 0; c < list.columnCount(); ++c) {
    // Each column is at least as wide as its widest cell, and together the columns fit the
    // viewport, which leaves the scroll range at zero.
    EXPECT_GE(list.columnWidth(c), view.sizeHintForColumn(c)) << c << " of a list " << list.width() << " wide";
    total += list.columnWidth(c);
  }
  EXPECT_LE(total, list.viewport()->width());
  EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
}

// Thirty series, one of them with a 48-character name, from a small screen's window to a
// maximised one on a large screen: every plot keeps its least height, every legend stays
// within the window, and the long name is cut in the legend but whole in its tool tip.
TEST_F(DesktopTest, ChartsStayUsableFrom800x600ToFullHd) {
  // 0x206 sets bits 1, 2 and 9, matching the three listed parameter codes. With ten devices this
  // gives the 30 rows, and ten legend entries on each of the three charts.
  writeSettings("[DEVICES]\nD0=Gauge\n[D_P]\nP0=0x206\n[PARAMETERS]\n0x01=Level\n0x02=Temperature\n0x09=Pressure\n");
  const QString longName = QStringLiteral("Уровнемер резервуара РВС-5000 №3, южной площадки");
  ASSERT_EQ(longName.size(), 48);
  start({QStringLiteral("-f:") + writeConfiguration(QStringLiteral("site.cfg"), [&](Configuration& c) {
           c.appendPoint(u"Адаптер_1", "ttyNONE", 4.2f, 1);
           c.appendDevice(0, longName, 0, 1, 0x206);
           for (int d = 2; d <= 10; ++d) c.appendDevice(0, QStringLiteral("Резервуар %1").arg(d), 0, d, 0x206);
         })});
  form->show();
  ConfigTree& tree = *form->views().Tree;
  ParameterList& list = *form->views().List;
  tree.setCurrentItem(tree.topLevelItem(0));
  ASSERT_EQ(list.rowCount(), 30);
  for (int row = 0; row < list.rowCount(); ++row) list.item(row, ParameterList::NameColumn)->setCheckState(Qt::Checked);
  // The clicked signal is emitted directly to chart the checked rows without a real mouse click.
  Q_EMIT list.clicked(list.model()->index(0, 0));
  TrendChartArea& charts = *form->views().Charts;
  ASSERT_EQ(charts.legend(0)->entries().size(), 10u);

  const struct {
    QSize size;  // empty: maximised
  } cases[] = {{QSize(800, 600)}, {QSize(1280, 800)}, {QSize()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.isEmpty() ? std::string("maximised") : std::to_string(c.size.width()));
    if (c.size.isEmpty()) {
      form->showMaximized();
      ASSERT_TRUE(waitUntil([&] { return form->width() >= 1900; }, 5000)) << form->width();
    } else {
      form->showNormal();
      form->resize(c.size);
      // The size is applied by the manager, so the test waits until the form reports exactly the
      // requested size.
      ASSERT_TRUE(waitUntil([&] { return form->size() == c.size; }, 5000)) << form->width() << "x" << form->height();
    }
    QCoreApplication::processEvents();
    // The third chart's plot area has a height only after the layout has run for the new size.
    ASSERT_TRUE(waitUntil([&] { return charts.chart(2)->plotArea().height() > 0; }, 5000));
    EXPECT_LE(list.width(), form->width() / 2);
    for (int chart = 0; chart < 3; ++chart) {
      SCOPED_TRACE(chart);
      EXPECT_GE(charts.chart(chart)->plotArea().height(), kTrendPlotMinimumHeight);
      // Each plot is at least twice as wide as its least height.
      EXPECT_GE(charts.chart(chart)->plotArea().width(), 2 * kTrendPlotMinimumHeight);
      const TrendLegend& legend = *charts.legend(chart);
      const QRect legendInWindow(legend.mapTo(form.get(), QPoint(0, 0)), legend.size());
      EXPECT_TRUE(form->rect().contains(legendInWindow)) << legendInWindow.x() << "," << legendInWindow.y() << " "
                                                         << legendInWindow.width() << "x" << legendInWindow.height();
      // Each of the ten entries lies inside its legend's own rectangle.
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(legend.rect().contains(legend.entryRect(i))) << i;
    }
    const TrendLegend& level = *charts.legend(0);
    EXPECT_NE(level.shownTitle(0), longName);
    // The long name ends in an ellipsis character in the legend, while the tool tip at the entry's
    // centre gives it whole.
    EXPECT_TRUE(level.shownTitle(0).endsWith(QChar(0x2026))) << level.shownTitle(0).toStdString();
    EXPECT_EQ(level.toolTipAt(level.entryRect(0).center()), longName);
  }
}

// The program's application object gives every window the icon the menu entry names.
TEST(ProgramIconTest, WindowsCarryTheIconOfTheMenuEntry) {
  QWidget window;
  // A bare widget with no icon of its own still gets the one the application object set.
  EXPECT_FALSE(window.windowIcon().pixmap(48, 48).isNull());
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kvel-quorralink"));
}

// Runs without a desktop too: Qt's own texts, dates and numbers are Russian whatever the
// system's language (the test runs under C.UTF-8, Debian's default).
TEST(StandardDialogsTest, SpeakRussianUnderAnyLocale) {
  // QLocale() is the default locale the application object set, whatever the environment's locale.
  EXPECT_EQ(QLocale().toString(QDate(2026, 12, 13), QLocale::ShortFormat), QStringLiteral("13.12.2026"));
  EXPECT_EQ(QLocale().toString(2.5, 'f', 1), QStringLiteral("2,5"));
  QDateEdit picker(QDate(2026, 12, 13));
  picker.setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  EXPECT_EQ(picker.text(), QStringLiteral("воскресенье, 13 декабря 2026 г."));

  QMessageBox box(QMessageBox::Information, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить?"),
                  QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Нет"));

  QFileDialog chooser(nullptr, QStringLiteral("Открыть файл конфигурации"));
  // The non-native dialog is built from Qt widgets, so findChild can reach its buttons and labels.
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  const auto* buttons = chooser.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  QStringList labels;
  for (const QLabel* label : chooser.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("&Имя файла:"))) << labels.join(u'|').toStdString();
}

}  // namespace
}  // namespace kvel::test
