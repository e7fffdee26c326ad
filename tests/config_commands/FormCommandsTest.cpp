/*
 * Drives EditingCommands through its real Qt forms. A ModalScript polls for the active modal
 * widget every millisecond and runs the next queued step once on each new modal, so steps are
 * queued before the command is called: its timer can only fire while that call runs a dialog's
 * event loop. The fixture wires a Plant's configuration and catalog, a RecordingHost and
 * FormEditingDialogs into EditingCommands. chooseToAdd answers the type selection that comes
 * before the point or device form. The tests then check the model and the sequence of host calls.
 */
#include "config/Device_add.h"
#include "config/EditingCommands.h"
#include "config/FixedName.h"
#include "config/FormEditingDialogs.h"
#include "config/Point_add.h"
#include "config/Type_select.h"
#include "tests/config_commands/PlantFixture.h"
#include "tests/config_commands/RecordingHost.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace kvel::test {
namespace {

// Acts the operator's part in each modal dialog as it opens, one step per dialog.
class ModalScript {
 public:
  using Step = std::function<void(QWidget&)>;

  ModalScript() {
    // The timer runs for the script's whole life, but ticks are handled only inside a running
    // event loop, here the nested loop of a modal dialog.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start(1);
  }
  void then(Step step) { m_steps.push_back(std::move(step)); }
  bool done() const { return m_steps.empty(); }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A modal that has already had its step is skipped on later ticks. Once that dialog is deleted
    // the QPointer turns null, so a new dialog is still recognised even if it reuses the old one's
    // address.
    if (!modal || modal == m_current || m_steps.empty()) return;
    m_current = modal;
    // The step is taken off the queue before it runs, so done() already counts it and nothing it
    // sets off can receive it a second time.
    const Step step = std::move(m_steps.front());
    m_steps.pop_front();
    step(*modal);
  }

  QTimer m_timer;
  std::deque<Step> m_steps;
  QPointer<QWidget> m_current;
};

template <typename Form>
Form& as(QWidget& widget) {
  // If the modal is some other dialog, the cast gives null and EXPECT_NE reports it as a failure.
  auto* form = qobject_cast<Form*>(&widget);
  EXPECT_NE(form, nullptr);
  return *form;
}

// Members are built in declaration order: config binds to the plant's configuration, and host, op
// and dialogs exist before commands takes references to them.
class FormCommandsTest : public ::testing::Test {
 protected:
  Plant plant;
  Configuration& config = *plant.config;
  RecordingHost host;
  ScriptedOperator op;
  FormEditingDialogs dialogs{op, nullptr};
  EditingCommands commands{config, plant.catalog, host, op, dialogs};
  ModalScript script;

  // Two ports are offered, so PortCombo index 1 selects ttyS1, which the first test reads back as
  // the point's port.
  void SetUp() override { commands.setMachinePorts({QStringLiteral("ttyS0"), QStringLiteral("ttyS1")}); }
  // In these tests item 0 leads to the point form and item 1 to the device form.
  void chooseToAdd(int item) {
    script.then([item](QWidget& modal) {
      auto& form = as<TTypeSelctionForm>(modal);
      form.TypeCombo->setCurrentIndex(item);
      form.OkButton->click();
    });
  }
};

TEST_F(FormCommandsTest, PointAndDeviceAreAddedThroughTheirDialogs) {
  chooseToAdd(0);
  script.then([](QWidget& modal) {
    auto& form = as<TPointAddForm>(modal);
    form.NameEdit->setText(QStringLiteral("Насосная"));
    form.PortCombo->setCurrentIndex(1);
    form.PeriodEdit->clear();
    // The period is typed key by key into the emptied edit. Under the default locale the dot is
    // the separator, so pollPeriod reads back as 2.5.
    QTest::keyClicks(form.PeriodEdit, QStringLiteral("2.5"));
    form.OkButton->click();
  });
  commands.DevAddExecute({});
  ASSERT_EQ(config.pointCount, 1);
  EXPECT_EQ(fixedName(config.points[0].name), QStringLiteral("Насосная"));
  EXPECT_EQ(fixedAnsi(config.points[0].portName), QByteArray("ttyS1"));
  EXPECT_FLOAT_EQ(config.points[0].pollPeriod, 2.5f);

  chooseToAdd(1);
  script.then([](QWidget& modal) {
    auto& form = as<TDeviceAddForm>(modal);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Добавление устройства"));
    form.TypeCombo->setCurrentIndex(1);
    // The address is typed as text into the combo and stored as the number 17.
    form.AddrCombo->setCurrentText(QStringLiteral("17"));
    // Box 7 matches bit 7 of paramMask, the only bit expected in the result.
    form.ParamBoxes[7]->click();
    form.Button1->click();
  });
  // The point from the first add is the only point, so the device goes to point 0.
  commands.DevAddExecute({});
  EXPECT_TRUE(script.done());
  ASSERT_EQ(config.points[0].deviceCount, 1);
  const Device& device = config.points[0].devices[0];
  EXPECT_EQ(std::tuple(device.typeIndex, device.address, device.paramMask), std::tuple(1, 17, 0b1000'0000u));
  // No name was typed, so this is the name a new device gets without one.
  EXPECT_EQ(fixedName(device.name), QStringLiteral("Устройство"));
  EXPECT_EQ(host.calls.last(), QStringLiteral("StartPolling"));
}

TEST_F(FormCommandsTest, EscapeInAnyDialogLeavesTheModelAlone) {
  plant.addPoints(1);
  chooseToAdd(1);
  // Escape on the type selection ends the add there. Only one step is queued, so done() below also
  // confirms that no device form followed.
  script.then([](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Escape); });
  commands.DevAddExecute({});
  script.then([](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Escape); });
  commands.DevEditExecute({0, -1});
  EXPECT_TRUE(script.done());
  EXPECT_EQ(config.points[0].deviceCount, 0);
  EXPECT_EQ(fixedName(config.points[0].name), QStringLiteral("Точка_0"));
  EXPECT_FALSE(config.modified);
  // Each command stops polling before its dialog and starts it again afterwards, even when
  // cancelled; no rebuild or title update reaches the host.
  EXPECT_EQ(host.calls, (QStringList{QStringLiteral("StopPolling"), QStringLiteral("StartPolling"),
                                     QStringLiteral("StopPolling"), QStringLiteral("StartPolling")}));
}

}  // namespace
}  // namespace kvel::test
