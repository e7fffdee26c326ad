/*
 * Exercises the point, device, group and type-selection dialogs at widget level, using QTest
 * keystrokes and direct widget calls. Each form is built from a plain request struct and returns a
 * result struct through answer(). The device and group forms report warnings through a
 * ScriptedOperator, which records them for the test to read. The tests cover period input
 * filtering, which parameter boxes are visible and where they sit, when Button1 is enabled, how
 * the free-address list follows the chosen point, name limits, and Escape cancelling each dialog.
 */
#include "config/Device_add.h"
#include "config/Group_add.h"
#include "config/Point_add.h"
#include "config/Type_select.h"
#include "tests/config_commands/PlantFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kvel::test {
namespace {

// Clears the edit and sends the keys one at a time, so the edit's filtering sees each keystroke as
// typed input. Returns whatever text survives.
QString typed(QLineEdit& edit, const QString& keys) {
  edit.clear();
  QTest::keyClicks(&edit, keys);
  return edit.text();
}

// Lists the codes whose checkbox is visible, in increasing code order, which is the set of
// parameters the chosen type offers.
std::vector<int> shownCodes(const TDeviceAddForm& form) {
  std::vector<int> codes;
  for (int code = 0; code < kParameterCodes; ++code) {
    if (!form.ParamBoxes[code]->isHidden()) codes.push_back(code);
  }
  return codes;
}

QStringList addressItems(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  return items;
}

// Request with caption, name, a single port ttyS0 preselected, period text "4,2" and enabled set.
PointFormRequest pointRequest() {
  return {QStringLiteral("Добавление адаптера"),
          QStringLiteral("Адаптер_1"),
          {QStringLiteral("ttyS0")},
          0,
          QStringLiteral("4,2"),
          true};
}

// Three points using addresses {1, 2, 3}, {5} and none; the catalog's two types and a type
// that reports nothing.
DeviceFormRequest deviceRequest() {
  DeviceFormRequest request;
  request.caption = QStringLiteral("Добавление устройства");
  request.name = QStringLiteral("Устройство");
  request.points = {
      {QStringLiteral("А (ttyS0)"), {1, 2, 3}}, {QStringLiteral("Б (ttyS1)"), {5}}, {QStringLiteral("В (ttyS2)"), {}}};
  // The masks pick codes by bit: 0b101 gives codes 0 and 2, and 0b1000'1000 gives codes 3 and 7.
  // The box tests below expect exactly these.
  request.types = {
      {QStringLiteral("Уровнемер"), 0b101}, {QStringLiteral("Термометр"), 0b1000'1000}, {QStringLiteral("Пустой"), 0}};
  request.selectedType = 0;
  // Each code gets its own caption, so a box can be identified by its text, for example "П7" for
  // code 7.
  for (int code = 0; code < kParameterCodes; ++code) request.parameterNames << QStringLiteral("П%1").arg(code);
  return request;
}

TEST(PointFormTest, PeriodKeysGiveOneLocaleSeparatorAndDigitsOnly) {
  struct Case {
    bool comma;
    QString keys;
    QString text;
  };
  // With a comma locale, both '.' and ',' become the locale separator and only the first separator
  // is kept. Signs, exponents and letters are dropped, so "-4e1a+" leaves "41". Without the comma
  // locale, ',' becomes '.' and spaces are dropped.
  const Case cases[] = {
      {true, QStringLiteral("4.5"), QStringLiteral("4,5")},    {true, QStringLiteral("4,5,6"), QStringLiteral("4,56")},
      {true, QStringLiteral("4.5.6"), QStringLiteral("4,56")}, {true, QStringLiteral("-4e1a+"), QStringLiteral("41")},
      {false, QStringLiteral("4,5"), QStringLiteral("4.5")},   {false, QStringLiteral(" 1 0"), QStringLiteral("10")},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CommaLocale> comma;
    // The locale object lives until the end of the iteration, so it covers both building the form
    // and typing into it.
    if (c.comma) comma = std::make_unique<CommaLocale>();
    TPointAddForm form(pointRequest());
    EXPECT_EQ(typed(*form.PeriodEdit, c.keys), c.text) << c.keys.toStdString();
  }
  TPointAddForm form(pointRequest());
  typed(*form.PeriodEdit, QStringLiteral("45"));
  // Backspace still edits normally after filtering: "45" becomes "4".
  QTest::keyClick(form.PeriodEdit, Qt::Key_Backspace);
  EXPECT_EQ(form.PeriodEdit->text(), QStringLiteral("4"));
}

TEST(PointFormTest, ShowsTheRequestAndHandsBackTheFields) {
  PointFormRequest request = pointRequest();
  request.ports = QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
  request.selectedPort = 1;
  TPointAddForm form(request);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Добавление адаптера"));
  EXPECT_EQ(form.PortCombo->currentText(), QStringLiteral("ttyUSB0"));
  EXPECT_TRUE(form.EnableCheck->isChecked());
  EXPECT_FALSE(form.EnableCheck->isEnabled());
  // Forty characters are typed but only 30 are kept.
  EXPECT_EQ(typed(*form.NameEdit, QString(40, u'x')).size(), 30);
  const PointFormResult answer = form.answer();
  EXPECT_EQ(answer.portName, QStringLiteral("ttyUSB0"));
  // The period comes back as unparsed text, exactly as it was given.
  EXPECT_EQ(answer.periodText, QStringLiteral("4,2"));
}

class DeviceFormTest : public ::testing::Test {
 protected:
  ScriptedOperator op;
};

TEST_F(DeviceFormTest, BoxesOfTheChosenTypeStandInCodeOrder) {
  TDeviceAddForm form(deviceRequest(), op);
  // Type 0 shows codes 0 and 2. With nothing checked, Button1 stays disabled.
  EXPECT_EQ(shownCodes(form), (std::vector<int>{0, 2}));
  EXPECT_FALSE(form.Button1->isEnabled());

  form.TypeCombo->setCurrentIndex(1);
  ASSERT_EQ(shownCodes(form), (std::vector<int>{3, 7}));
  // Visible boxes stack at x 10 with width 250, starting at y 15 and stepping 15. Code 3 takes the
  // first slot and code 7 the second, so hidden boxes take no space.
  EXPECT_EQ(form.ParamBoxes[3]->geometry(), QRect(10, 15, 250, form.ParamBoxes[3]->height()));
  EXPECT_EQ(form.ParamBoxes[7]->pos(), QPoint(10, 30));
  EXPECT_EQ(form.ParamBoxes[7]->text(), QStringLiteral("П7"));

  form.ParamBoxes[7]->click();
  EXPECT_TRUE(form.Button1->isEnabled());
  form.ParamBoxes[7]->click();
  EXPECT_FALSE(form.Button1->isEnabled());
  form.ParamBoxes[3]->click();
  // Changing the type unchecks the previous type's boxes. Box 3 is checked and then lost, and type
  // 0 then has nothing checked, so Button1 turns off again.
  form.TypeCombo->setCurrentIndex(0);
  EXPECT_FALSE(form.ParamBoxes[3]->isChecked());
  EXPECT_FALSE(form.Button1->isEnabled());
}

TEST_F(DeviceFormTest, OkWithoutAParameterChecksTheFirstBoxShown) {
  DeviceFormRequest request = deviceRequest();
  request.selectedType = 1;
  TDeviceAddForm form(request, op);
  // With nothing checked, the first click shows the warning, checks the first visible box (code 3)
  // and leaves the dialog open. The second click accepts with bit 3 set.
  form.Button1Click();
  EXPECT_EQ(op.shown(), QStringList{QStringLiteral("Необходимо поставить на контроль хотя бы один параметр.")});
  EXPECT_TRUE(form.ParamBoxes[3]->isChecked());
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  form.Button1Click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.answer().paramMask, 0b1000u);
}

TEST_F(DeviceFormTest, ATypeThatReportsNothingCannotBeConfirmed) {
  DeviceFormRequest request = deviceRequest();
  request.selectedType = 2;
  TDeviceAddForm form(request, op);
  EXPECT_TRUE(shownCodes(form).empty());
  EXPECT_FALSE(form.Button1->isEnabled());
  // A type with mask 0 shows no boxes, so the warning has nothing to check. The mask stays 0 and
  // the dialog is not accepted.
  form.Button1Click();
  EXPECT_EQ(op.shown().size(), 1);
  EXPECT_EQ(form.answer().paramMask, 0u);
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(DeviceFormTest, EmptyCatalogOffersNoTypeAndNoParameter) {
  DeviceFormRequest request = deviceRequest();
  request.types.clear();
  request.selectedType = -1;
  TDeviceAddForm form(request, op);
  EXPECT_EQ(form.TypeCombo->count(), 0);
  EXPECT_TRUE(shownCodes(form).empty());
  EXPECT_FALSE(form.Button1->isEnabled());
}

TEST_F(DeviceFormTest, ChosenAddressStaysWhereItIsFree) {
  TDeviceAddForm form(deviceRequest(), op);
  // Point 0 uses 1, 2 and 3, so the first free address, 4, is preselected. The list holds 251
  // entries up to 254, which is 254 addresses minus the three in use.
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("4"));
  EXPECT_EQ(form.AddrCombo->count(), 251);
  EXPECT_FALSE(addressItems(*form.AddrCombo).contains(QStringLiteral("2")));

  form.AddrCombo->setCurrentText(QStringLiteral("7"));
  form.PointCombo->setCurrentIndex(1);
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("7"));
  form.AddrCombo->setCurrentText(QStringLiteral("1"));
  // Address 7 was free on point 1 and stayed. Address 1 is taken on point 0, so the choice falls
  // back to point 0's first free address, 4, and 4 is then kept on point 1 because it is free
  // there too.
  form.PointCombo->setCurrentIndex(0);  // 1 is taken there
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("4"));
  form.PointCombo->setCurrentIndex(1);
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("4"));
  EXPECT_FALSE(addressItems(*form.AddrCombo).contains(QStringLiteral("5")));
  EXPECT_EQ(addressItems(*form.AddrCombo).last(), QStringLiteral("254"));
}

TEST_F(DeviceFormTest, EditedDeviceKeepsItsOwnAddressOnItsPoint) {
  DeviceFormRequest request = deviceRequest();
  request.editing = DeviceEditContext{0, 2};
  request.checkedMask = 0b100;
  TDeviceAddForm form(request, op);
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("2"));
  // The edited device sits at address 2 on point 0, so address 2 stays listed there even though it
  // is in use. That makes 251 + 1 = 252 entries.
  EXPECT_EQ(form.AddrCombo->count(), 252);
  EXPECT_TRUE(form.ParamBoxes[2]->isChecked());
  EXPECT_TRUE(form.Button1->isEnabled());

  form.PointCombo->setCurrentIndex(2);
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("2"));
  form.AddrCombo->setCurrentText(QStringLiteral("9"));
  form.PointCombo->setCurrentIndex(0);
  // Address 9 is free on point 0, yet returning to the edited device's own point selects its own
  // address again.
  EXPECT_EQ(form.AddrCombo->currentText(), QStringLiteral("2"));
}

TEST_F(DeviceFormTest, DeviceOfAnUnknownTypeKeepsItsParameters) {
  DeviceFormRequest request = deviceRequest();
  request.selectedType = -1;
  request.checkedMask = 0b11;
  request.selectedPoint = 1;
  request.editing = DeviceEditContext{1, 5};
  // The type is unknown (-1), so no box is shown. The checked mask alone, 0b11, enables Button1,
  // and answer() returns the type, mask and own address unchanged.
  TDeviceAddForm form(request, op);
  EXPECT_EQ(form.TypeCombo->currentIndex(), -1);
  EXPECT_TRUE(shownCodes(form).empty());
  EXPECT_TRUE(form.Button1->isEnabled());
  const DeviceFormResult answer = form.answer();
  EXPECT_EQ(answer.typeIndex, -1);
  EXPECT_EQ(answer.paramMask, 0b11u);
  EXPECT_EQ(answer.address, 5);
}

TEST_F(DeviceFormTest, LongNamesAreCutToTheRecord) {
  TDeviceAddForm form(deviceRequest(), op);
  // Each emoji takes two UTF-16 units. 49 + 2 = 51 exceeds the 50-unit record, so the first emoji
  // is dropped whole rather than split. Sixty plain characters are cut to 50.
  form.NameEdit->setText(QString(49, u'Ж') + QStringLiteral("😀😀"));
  EXPECT_EQ(form.answer().name, QString(49, u'Ж'));
  form.NameEdit->setText(QString(60, u'Ж'));
  EXPECT_EQ(form.answer().name, QString(50, u'Ж'));
}

TEST(GroupFormTest, AtMostTenParametersAndAtLeastOne) {
  ScriptedOperator op;
  GroupFormRequest request{QStringLiteral("Добавление группы параметров"), QStringLiteral("Группа"), {}};
  for (int i = 0; i < 12; ++i)
    request.lines.push_back({QStringLiteral("А.Б.П%1").arg(i), GroupMember{0, 0, static_cast<std::uint8_t>(i)}});
  TGroupAddForm form(request, op);
  EXPECT_FALSE(form.Button1->isEnabled());
  // Rows are checked from 11 down. Once rows 11 to 2 make ten, checking row 1 shows the warning
  // and is undone.
  for (int row = 11; row >= 1; --row) form.ParamList->item(row)->setCheckState(Qt::Checked);
  EXPECT_EQ(op.shown(), QStringList{QStringLiteral("В группе не может быть больше 10")});
  EXPECT_EQ(form.ParamList->item(1)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(form.Button1->isEnabled());

  const GroupFormResult answer = form.answer();
  // Members come back in row order: codes 2 through 11.
  ASSERT_EQ(answer.members.size(), 10u);
  EXPECT_EQ(answer.members.front().code, 2);
  EXPECT_EQ(answer.members.back().code, 11);
  for (int row = 2; row <= 11; ++row) form.ParamList->item(row)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(form.Button1->isEnabled());
}

TEST(EditingFormsTest, EscapeCancelsEveryDialog) {
  ScriptedOperator op;
  const std::function<std::unique_ptr<QDialog>()> forms[] = {
      [] {
        return std::make_unique<TTypeSelctionForm>(TypeSelectionRequest{{QStringLiteral("Адаптер")}, 0});
      },
      [] { return std::make_unique<TPointAddForm>(pointRequest()); },
      [&] { return std::make_unique<TDeviceAddForm>(deviceRequest(), op); },
      [&] { return std::make_unique<TGroupAddForm>(GroupFormRequest{}, op); },
  };
  for (const auto& make : forms) {
    std::unique_ptr<QDialog> form = make();
    form->open();
    // The key is sent only after the window is exposed, so Escape reaches a shown dialog.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
  }
}

}  // namespace
}  // namespace kvel::test
