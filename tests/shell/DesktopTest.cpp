#include "app/AboutBox.h"
#include "app/ConfigTree.h"
#include "app/ParameterList.h"
#include "app/WindowOperator.h"
#include "config/Type_select.h"
#include "tests/shell/DesktopSession.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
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
    if (!g_desktopMissing->empty()) GTEST_SKIP() << "no desktop for the window manager's titles: " << *g_desktopMissing;
    writeSettings("[DEVICES]\nD0=Gauge\n[D_P]\nP0=0xFF\n[PARAMETERS]\n0x03=Level\n");
  }

  // What the window manager shows once it shows the expected title, or after the wait.
  static QString shownOnceManaged(const QWidget& window, const QString& expected) {
    QString shown;
    waitUntil([&] { return (shown = shownTitle(window)) == expected; }, 5000);
    return shown;
  }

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
  ASSERT_TRUE(waitUntil([&] { return form->width() >= 1200; }, 5000)) << form->width();
  ParameterList& list = *form->views().List;
  ASSERT_EQ(list.item(0, ParameterList::NameColumn)->text().size(), 30);
  clock.advance(1000);  // the values and qualities of the first refresh
  QCoreApplication::processEvents();
  const QAbstractItemView& view = list;  // where the widest cell's width is public
  int total = 0;
  for (int c = 0; c < list.columnCount(); ++c) {
    EXPECT_GE(list.columnWidth(c), view.sizeHintForColumn(c)) << c << " of a list " << list.width() << " wide";
    total += list.columnWidth(c);
  }
  EXPECT_LE(total, list.viewport()->width());
  EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
}

// Runs without a desktop too: Qt's own texts follow the system's language (the test runs
// under a Russian locale).
TEST(StandardDialogsTest, SpeakTheSystemLanguage) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить?"),
                  QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Нет"));

  QFileDialog chooser(nullptr, QStringLiteral("Открыть файл конфигурации"));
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
