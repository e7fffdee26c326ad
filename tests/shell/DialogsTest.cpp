/*
 * Tests the About box and the WindowOperator message boxes. Before each call that opens a modal
 * window, a zero-delay timer is queued that inspects the active modal widget and then dismisses
 * it. The order matters: the opening call blocks inside the modal's own event loop, and the queued
 * timer fires there.
 */
#include "app/AboutBox.h"
#include "app/OsVersion.h"
#include "app/WindowOperator.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace kvel::test {
namespace {

// Runs inspect on the modal window that the next call opens.
void whenModalOpens(std::function<void(QWidget*)> inspect) {
  // A zero timeout runs the lambda on the next pass of whichever event loop is running, which here
  // is the nested loop of the modal just opened. The inspector must close the modal itself so that
  // the opening call can return.
  QTimer::singleShot(0, [inspect = std::move(inspect)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    inspect(modal);
  });
}

using DialogsTest = MainWindowFixture;

TEST_F(DialogsTest, AboutBoxShowsVersionSystemAndMemoryAndEscCloses) {
  start();
  QString caption, version, system, memory;
  whenModalOpens([&](QWidget* modal) {
    auto* box = qobject_cast<TAboutBox*>(modal);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    version = box->Version->text();
    system = box->L1->text();
    memory = box->L2->text();
    // Escape sent straight to the box closes it and lets HelpAboutExecute return. The captured
    // texts are checked only after that.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
  });
  form->HelpAboutExecute();
  EXPECT_EQ(caption, QStringLiteral("О программе"));
  EXPECT_EQ(version, QStringLiteral("версия %1").arg(QStringLiteral(KVEL_VERSION)));
  EXPECT_EQ(system, OsVersionText(currentOsVersion()));
  EXPECT_TRUE(memory.startsWith(QStringLiteral("Доступно памяти: "))) << memory.toStdString();
  EXPECT_TRUE(memory.endsWith(QStringLiteral(" Кбайт"))) << memory.toStdString();
}

TEST(WindowOperatorTest, BoxesAreCaptionedWithTheInformationIcon) {
  WindowOperator op;
  struct Seen {
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
  } seen;
  // Each answer call queues its inspector before the ask or inform it belongs to. seen is
  // overwritten every time, so the checks after a call read that call's box.
  const auto answer = [&seen](QMessageBox::StandardButton choice) {
    whenModalOpens([&seen, choice](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = {box->windowTitle(), box->icon(), box->standardButtons()};
      // Clicking the chosen standard button ends the box with that answer: Yes must make ask
      // return true and No must make it return false.
      box->button(choice)->click();
    });
  };

  answer(QMessageBox::Yes);
  EXPECT_TRUE(op.ask(QStringLiteral("Сохранить?")));
  EXPECT_EQ(seen.caption, QStringLiteral("Предупреждение"));
  EXPECT_EQ(seen.icon, QMessageBox::Information);
  EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);

  answer(QMessageBox::No);
  EXPECT_FALSE(op.ask(QStringLiteral("Сохранить?")));

  answer(QMessageBox::Ok);
  op.inform(QStringLiteral("Готово"));
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen.icon, QMessageBox::Information);
}

}  // namespace
}  // namespace kvel::test
