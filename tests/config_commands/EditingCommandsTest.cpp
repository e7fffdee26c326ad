/*
 * Tests EditingCommands, which adds, edits and deletes points, devices and groups chosen from a
 * tree selection. Each command first stops polling through the host, then asks through
 * ScriptedDialogs or the ScriptedOperator, and then either changes the Configuration or gives up.
 * A change is followed by a tree rebuild, EnableRestart, UpdateTitle and StartPolling; a refusal
 * or cancel leaves only the stop/start pair in the host trace. Plant supplies the configuration
 * and catalog. As the expected values show, its points are named Точка_N on port ttySN, and its
 * devices are Устр_N at address N.
 */
#include "config/EditingCommands.h"
#include "config/FixedName.h"
#include "tests/config_commands/PlantFixture.h"
#include "tests/config_commands/RecordingHost.h"
#include "tests/config_commands/ScriptedDialogs.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kvel::test {
namespace {

// Host trace of a command that changed nothing: polling paused and resumed.
const QStringList kPauseOnly{QStringLiteral("StopPolling"), QStringLiteral("StartPolling")};

// Trace of a shown change. rebuild names the RebuildTree call along with the selection it
// restores. Deletions also clear the parameter list right after polling stops.
QStringList changeShown(const QString& rebuild, bool listCleared = false) {
  QStringList calls{QStringLiteral("StopPolling")};
  if (listCleared) calls << QStringLiteral("ClearParameterList");
  calls << rebuild << QStringLiteral("EnableRestart") << QStringLiteral("UpdateTitle")
        << QStringLiteral("StartPolling");
  return calls;
}

class EditingCommandsTest : public ::testing::Test {
 protected:
  Plant plant;
  Configuration& config = *plant.config;
  RecordingHost host;
  ScriptedOperator op;
  ScriptedDialogs dialogs;
  // Declared last because members are initialised in declaration order, and commands keeps
  // references to all the objects above it.
  EditingCommands commands{config, plant.catalog, host, op, dialogs};

  void SetUp() override {
    commands.setMachinePorts(
        {QStringLiteral("ttyS0"), QStringLiteral("ttyS1"), QStringLiteral("ttyS2"), QStringLiteral("ttyUSB0")});
  }
  QString pointName(int i) const { return fixedName(config.points[i].name); }
  QByteArray pointPort(int i) const { return fixedAnsi(config.points[i].portName); }
};

TEST_F(EditingCommandsTest, AddOffersWhatTheConfigurationAllows) {
  struct Case {
    int points;
    int devicesOnFirst;
    TreeSelection selection;
    QStringList items;
    int selected;
  };
  const QString point = QStringLiteral("Адаптер"), device = QStringLiteral("Устройство"),
                group = QStringLiteral("Группа");
  // The type dialog's items grow with the configuration. With no points only a point can be added;
  // once points exist a device can be added; a device on point 0 also allows a group. A selected
  // device preselects the device item.
  const Case cases[] = {
      {0, 0, {}, {point}, 0},
      {2, 0, {1, -1}, {point, device}, 0},
      {2, 1, {0, -1}, {point, device, group}, 0},
      {2, 1, {0, 0}, {point, device, group}, 1},
  };
  for (const Case& c : cases) {
    Plant plant;
    plant.addPoints(c.points);
    if (c.points > 1) plant.addDevices(1, 2);  // devices on a later point never offer a group
    if (c.devicesOnFirst > 0) plant.addDevices(0, c.devicesOnFirst);
    RecordingHost host;
    ScriptedDialogs dialogs;
    EditingCommands commands(*plant.config, plant.catalog, host, op, dialogs);
    commands.DevAddExecute(c.selection);  // cancelled
    ASSERT_EQ(dialogs.typeRequests.size(), 1u);
    EXPECT_EQ(dialogs.typeRequests[0].items, c.items) << c.points << " points";
    EXPECT_EQ(dialogs.typeRequests[0].selected, c.selected);
    EXPECT_EQ(host.calls, kPauseOnly);
    EXPECT_FALSE(plant.config->modified);
  }
}

TEST_F(EditingCommandsTest, TenPointsAreTheLimit) {
  plant.addPoints(10);
  dialogs.typeAnswer = 0;
  // Ten points are refused as soon as the point type is chosen, before any point dialog opens.
  commands.DevAddExecute({});
  EXPECT_EQ(op.shown(), QStringList{QStringLiteral("Достигнуто максимальное количество точек подключения.")});
  EXPECT_TRUE(dialogs.pointRequests.empty());
  EXPECT_EQ(config.pointCount, 10);
  EXPECT_FALSE(config.modified);
  EXPECT_EQ(host.calls, kPauseOnly);
}

TEST_F(EditingCommandsTest, PortsAreFreeRegardlessOfLetterCase) {
  commands.setMachinePorts({QStringLiteral("ttyS0"), QStringLiteral("ttyS1")});
  // Ports in use are compared without regard to case, so "TTYS0" and "ttys1" occupy both machine
  // ports.
  config.appendPoint(u"А", "TTYS0", 1.0f, 1);
  config.appendPoint(u"Б", "ttys1", 1.0f, 1);
  dialogs.typeAnswer = 0;
  commands.DevAddExecute({});
  EXPECT_EQ(op.shown(), QStringList{QStringLiteral("Отсутствуют свободные коммуникационные порты.")});
  EXPECT_TRUE(dialogs.pointRequests.empty());
  EXPECT_EQ(host.calls, kPauseOnly);
}

TEST_F(EditingCommandsTest, AddedPointTakesTheProposalAsAnswered) {
  const CommaLocale comma;
  plant.addPoints(2);
  dialogs.typeAnswer = 0;
  dialogs.pointAnswer =
      PointFormResult{QStringLiteral("Насосная"), QStringLiteral("ttyUSB0"), QStringLiteral("2,5"), true};
  commands.DevAddExecute({});

  ASSERT_EQ(dialogs.pointRequests.size(), 1u);
  const PointFormRequest& offered = dialogs.pointRequests[0];
  EXPECT_EQ(offered.caption, QStringLiteral("Добавление адаптера"));
  // The proposed name counts existing points plus one. The offered ports are the machine ports not
  // already used by ttyS0 and ttyS1, and the default period is written with the locale comma.
  EXPECT_EQ(offered.name, QStringLiteral("Адаптер_3"));
  EXPECT_EQ(offered.ports, (QStringList{QStringLiteral("ttyS2"), QStringLiteral("ttyUSB0")}));
  EXPECT_EQ(offered.selectedPort, 0);
  EXPECT_EQ(offered.periodText, QStringLiteral("4,2"));
  EXPECT_TRUE(offered.enabled);

  ASSERT_EQ(config.pointCount, 3);
  const ConnectionPoint& added = config.points[2];
  EXPECT_EQ(added.number, 2);
  EXPECT_EQ(pointName(2), QStringLiteral("Насосная"));
  EXPECT_EQ(pointPort(2), QByteArray("ttyUSB0"));
  EXPECT_FLOAT_EQ(added.pollPeriod, 2.5f);
  EXPECT_EQ(std::tuple(added.baudRate, added.dataBits, added.parity, added.stopBits, added.enabled),
            std::tuple(9, 3, 0, 2, 1));
  EXPECT_TRUE(config.modified);
  // The tree is rebuilt with the new point, index 2, selected.
  EXPECT_EQ(host.calls, changeShown(QStringLiteral("RebuildTree(2,-1)")));
}

TEST_F(EditingCommandsTest, UnreadablePeriodAddsNoPoint) {
  const CommaLocale comma;
  for (const QString& text : {QString(), QStringLiteral(","), QStringLiteral("4.5"), QStringLiteral("0,0001")}) {
    // The operator and the host trace are reset on each round, so each period text is judged on
    // its own.
    op = ScriptedOperator();
    host.calls.clear();
    dialogs.typeAnswer = 0;
    dialogs.pointAnswer = PointFormResult{QStringLiteral("Насосная"), QStringLiteral("ttyS0"), text, true};
    commands.DevAddExecute({});
    // Every text, including the numeric "0,0001", is refused with the same error format, and no
    // point is added.
    EXPECT_EQ(op.errors(), QStringList{QStringLiteral("'%1' is not a valid floating point value").arg(text)});
    EXPECT_EQ(config.pointCount, 0);
    EXPECT_EQ(host.calls, kPauseOnly);
  }
}

TEST_F(EditingCommandsTest, DeletingTheSecondOfThreePointsRenumbersTheRest) {
  plant.addPoints(3);
  plant.addDevices(2, 2);
  op.answer(true);
  commands.DevDeleteExecute({1, -1});
  EXPECT_EQ(op.asked(), QStringList{QStringLiteral("Вы действительно желаете удалить \"Точка_1\"?")});
  ASSERT_EQ(config.pointCount, 2);
  EXPECT_EQ(std::tuple(config.points[0].number, config.points[1].number), std::tuple(0, 1));
  EXPECT_EQ(pointName(1), QStringLiteral("Точка_2"));
  for (int j = 0; j < 2; ++j) EXPECT_EQ(config.points[1].devices[j].pointNumber, 1u);
  EXPECT_EQ(config.points[2].deviceCount, 0);
  EXPECT_TRUE(config.modified);
  // The vacated slot 2 holds no devices, the moved devices carry pointNumber 1, and the rebuild
  // selects point 0 with the parameter list cleared.
  EXPECT_EQ(host.calls, changeShown(QStringLiteral("RebuildTree(0,-1)"), true));
}

TEST_F(EditingCommandsTest, PointWithDevicesIsDeletedOnlyAfterTwoYes) {
  const QString second = QStringLiteral("К адаптеру \"Точка_0\" подключены устройства.\nПродолжить операцию удаления?");
  for (const bool firstYes : {false, true}) {
    Plant plant;
    plant.addPoints(1);
    plant.addDevices(0, 2);
    RecordingHost host;
    ScriptedOperator op;
    EditingCommands commands(*plant.config, plant.catalog, host, op, dialogs);
    // In the firstYes case, the first answer is yes and the queued second answer is no. The second
    // question only comes when devices are attached, and a no to either question keeps everything.
    op.answer(firstYes);
    if (firstYes) op.answer(false);
    commands.DevDeleteExecute({0, -1});
    EXPECT_EQ(op.asked().size(), firstYes ? 2 : 1);
    EXPECT_EQ(op.asked().last() == second, firstYes);
    EXPECT_EQ(plant.config->pointCount, 1);
    EXPECT_EQ(plant.config->points[0].deviceCount, 2);
    EXPECT_FALSE(plant.config->modified);
    EXPECT_EQ(host.calls, kPauseOnly);
  }
}

TEST_F(EditingCommandsTest, DeletingADeviceMovesTheLaterOnesUp) {
  plant.addPoints(1);
  plant.addDevices(0, 3);
  op.answer(true);
  commands.DevDeleteExecute({0, 1});
  EXPECT_EQ(op.asked(), QStringList{QStringLiteral("Вы действительно желаете удалить \"Устр_2\"?")});
  ASSERT_EQ(config.points[0].deviceCount, 2);
  const Device& moved = config.points[0].devices[1];
  EXPECT_EQ(std::tuple(moved.number, moved.address, fixedName(moved.name)), std::tuple(1, 3, QStringLiteral("Устр_3")));
  // After deleting device 1 of point 0, the tree selects point 0's first device.
  EXPECT_EQ(host.calls, changeShown(QStringLiteral("RebuildTree(0,0)"), true));
}

TEST_F(EditingCommandsTest, EditAndDeleteWithoutASelectionChangeNothing) {
  plant.addPoints(1);
  // No selection, a point index beyond the single point, and a device index on a point without
  // devices: each leaves only the pause/resume pair and never opens a dialog or question.
  for (const TreeSelection selection : {TreeSelection{}, TreeSelection{3, -1}, TreeSelection{0, 4}}) {
    host.calls.clear();
    commands.DevEditExecute(selection);
    commands.DevDeleteExecute(selection);
    EXPECT_EQ(host.calls, kPauseOnly + kPauseOnly);
  }
  EXPECT_TRUE(dialogs.pointRequests.empty());
  EXPECT_TRUE(op.asked().isEmpty());
  EXPECT_FALSE(config.modified);
  EXPECT_TRUE(host.polling);
}

TEST_F(EditingCommandsTest, PointEditKeepsAPortTheMachineNoLongerHas) {
  const CommaLocale comma;
  config.appendPoint(u"А", "ttyS0", 4.2f, 1);
  config.appendPoint(u"Б", "ttyACM7", 4.2f, 1);
  dialogs.pointAnswer = PointFormResult{QStringLiteral("Б2"), QStringLiteral("ttyACM7"), QStringLiteral("3,5"), true};
  commands.DevEditExecute({1, -1});
  ASSERT_EQ(dialogs.pointRequests.size(), 1u);
  const PointFormRequest& offered = dialogs.pointRequests[0];
  EXPECT_EQ(offered.caption, QStringLiteral("Изменение адаптера"));
  // The point's own port is no longer a machine port, yet it is offered first and preselected.
  // ttyS0, used by the other point, is left out. The period is shown with three decimals.
  EXPECT_EQ(offered.ports, (QStringList{QStringLiteral("ttyACM7"), QStringLiteral("ttyS1"), QStringLiteral("ttyS2"),
                                        QStringLiteral("ttyUSB0")}));
  EXPECT_EQ(offered.selectedPort, 0);
  EXPECT_EQ(offered.periodText, QStringLiteral("4,200"));
  EXPECT_EQ(pointName(1), QStringLiteral("Б2"));
  EXPECT_EQ(pointPort(1), QByteArray("ttyACM7"));
  EXPECT_FLOAT_EQ(config.points[1].pollPeriod, 3.5f);
  EXPECT_EQ(host.calls, changeShown(QStringLiteral("RebuildTree(1,-1)")));
}

TEST_F(EditingCommandsTest, PointEditPreselectsItsPortWrittenInAnotherCase) {
  config.appendPoint(u"А", "TTYS1", 4.2f, 1);
  commands.DevEditExecute({0, -1});  // cancelled
  ASSERT_EQ(dialogs.pointRequests.size(), 1u);
  EXPECT_EQ(dialogs.pointRequests[0].ports.size(), 4);
  // "TTYS1" matches ttyS1 without regard to case, so all four ports are offered and index 1 is
  // preselected.
  EXPECT_EQ(dialogs.pointRequests[0].selectedPort, 1);
  EXPECT_EQ(host.calls, kPauseOnly);
}

TEST_F(EditingCommandsTest, PointEditWithUnreadablePeriodChangesNothing) {
  plant.addPoints(1);
  // pollIndex is given a distinct value to show that a failed edit leaves even fields the dialog
  // never touches.
  config.points[0].pollIndex = 3;
  dialogs.pointAnswer = PointFormResult{QStringLiteral("Другое"), QStringLiteral("ttyS2"), QStringLiteral("-1"), true};
  commands.DevEditExecute({0, -1});
  EXPECT_EQ(op.errors(), QStringList{QStringLiteral("'-1' is not a valid floating point value")});
  EXPECT_EQ(pointName(0), QStringLiteral("Точка_0"));
  EXPECT_EQ(pointPort(0), QByteArray("ttyS0"));
  EXPECT_EQ(config.points[0].pollIndex, 3);
  EXPECT_FALSE(config.modified);
  EXPECT_EQ(host.calls, kPauseOnly);
}

TEST_F(EditingCommandsTest, AddedDeviceGoesToTheChosenPoint) {
  plant.addPoints(2);
  plant.addDevices(1, 2);
  dialogs.typeAnswer = 1;
  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Датчик"), 1, 1, 7, 0b1000};
  commands.DevAddExecute({1, 0});

  ASSERT_EQ(dialogs.deviceRequests.size(), 1u);
  const DeviceFormRequest& offered = dialogs.deviceRequests[0];
  EXPECT_EQ(offered.caption, QStringLiteral("Добавление устройства"));
  EXPECT_EQ(offered.name, QStringLiteral("Устройство"));
  ASSERT_EQ(offered.points.size(), 2u);
  EXPECT_EQ(offered.points[1].caption, QStringLiteral("Точка_1 (ttyS1)"));
  // A device selection on point 1 preselects point 1. That point's used addresses, 1 and 2, are
  // passed to the form, along with one parameter name per code up to 31.
  EXPECT_EQ(offered.points[1].usedAddresses, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(offered.selectedPoint, 1);
  ASSERT_EQ(offered.types.size(), 2u);
  EXPECT_EQ(offered.types[1].name, QStringLiteral("Термометр"));
  EXPECT_EQ(offered.selectedType, 0);
  EXPECT_EQ(offered.parameterNames.value(31), QStringLiteral("П31"));
  EXPECT_FALSE(offered.editing.has_value());

  ASSERT_EQ(config.points[1].deviceCount, 3);
  const Device& added = config.points[1].devices[2];
  // The answer lists name, point, type, address and mask. The device is appended as number 2 on
  // point 1, and the tree then selects it.
  EXPECT_EQ(std::tuple(added.number, added.pointNumber, added.typeIndex, added.address, added.paramMask),
            std::tuple(2, 1u, 1, 7, 0b1000u));
  EXPECT_EQ(fixedName(added.name), QStringLiteral("Датчик"));
  EXPECT_EQ(host.calls, changeShown(QStringLiteral("RebuildTree(1,2)")));
}

TEST_F(EditingCommandsTest, DeviceDialogPreselectsTheFirstPointUnlessADeviceIsSelected) {
  plant.addPoints(2);
  dialogs.typeAnswer = 1;
  commands.DevAddExecute({1, -1});
  ASSERT_EQ(dialogs.deviceRequests.size(), 1u);
  // Selecting a point without a device does not preselect that point; point 0 is offered instead.
  EXPECT_EQ(dialogs.deviceRequests[0].selectedPoint, 0);
}

TEST_F(EditingCommandsTest, AFullPointTakesNoFurtherDevice) {
  plant.addPoints(2);
  plant.addDevices(0, kMaxDevices);
  plant.addDevices(1, 1);
  const QStringList refused{QStringLiteral("Достигнуто максимальное количество устройств.")};

  dialogs.typeAnswer = 1;
  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Лишний"), 0, 0, 200, 1};
  commands.DevAddExecute({});
  EXPECT_EQ(op.shown(), refused);

  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Переезд"), 0, 0, 200, 1};
  // Moving point 1's device onto the full point 0 is refused with the same message as adding to
  // it, and neither point changes.
  commands.DevEditExecute({1, 0});
  EXPECT_EQ(op.shown(), refused + refused);
  EXPECT_EQ(config.points[0].deviceCount, kMaxDevices);
  EXPECT_EQ(config.points[1].deviceCount, 1);
  EXPECT_FALSE(config.modified);
  EXPECT_EQ(host.calls, kPauseOnly + kPauseOnly);
}

TEST_F(EditingCommandsTest, DeviceMovedToAnotherPointIsAppendedThere) {
  plant.addPoints(2);
  plant.addDevices(0, 3);
  plant.addDevices(1, 1);
  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Переезд"), 1, 1, 9, 0b1000};
  commands.DevEditExecute({0, 0});

  ASSERT_EQ(dialogs.deviceRequests.size(), 1u);
  const DeviceFormRequest& offered = dialogs.deviceRequests[0];
  EXPECT_EQ(offered.caption, QStringLiteral("Изменение устройства"));
  EXPECT_EQ(offered.name, QStringLiteral("Устр_1"));
  EXPECT_EQ(std::tuple(offered.selectedPoint, offered.selectedType, offered.checkedMask), std::tuple(0, 0, 0b101u));
  ASSERT_TRUE(offered.editing.has_value());
  // The edit context carries the device's current point and address, so the form can keep that
  // address free on its own point.
  EXPECT_EQ(std::tuple(offered.editing->editPoint, offered.editing->editAddress), std::tuple(0, 1));

  ASSERT_EQ(config.points[1].deviceCount, 2);
  const Device& moved = config.points[1].devices[1];
  EXPECT_EQ(std::tuple(moved.number, moved.pointNumber, moved.typeIndex, moved.address, moved.paramMask),
            std::tuple(1, 1u, 1, 9, 0b1000u));
  ASSERT_EQ(config.points[0].deviceCount, 2);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(config.points[0].devices[j].number, j);
    // Point 0's remaining devices, at addresses 2 and 3, close up as numbers 0 and 1.
    EXPECT_EQ(config.points[0].devices[j].address, j + 2);
  }
  EXPECT_EQ(host.calls, changeShown(QStringLiteral("RebuildTree(1,1)")));
}

TEST_F(EditingCommandsTest, DeviceOfATypeTheCatalogLacksKeepsItsType) {
  plant.addPoints(1);
  config.appendDevice(0, u"Чужой", 40, 5, 0b11);
  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Свой"), 0, -1, 5, 0b11};
  commands.DevEditExecute({0, 0});
  ASSERT_EQ(dialogs.deviceRequests.size(), 1u);
  // Type index 40 is beyond the catalog, so the form gets -1. An answer of -1 keeps the stored 40,
  // while the name still changes.
  EXPECT_EQ(dialogs.deviceRequests[0].selectedType, -1);
  const Device& edited = config.points[0].devices[0];
  EXPECT_EQ(std::tuple(edited.typeIndex, edited.address, edited.paramMask), std::tuple(40, 5, 0b11u));
  EXPECT_EQ(fixedName(edited.name), QStringLiteral("Свой"));
}

TEST_F(EditingCommandsTest, GroupOfTheCheckedLinesIsKeptInMemoryOnly) {
  plant.addPoints(2);
  plant.addDevices(0, 1);
  plant.addDevices(1, 1);
  dialogs.typeAnswer = 2;
  dialogs.groupAnswer = GroupFormResult{QStringLiteral("Группа"), {{1, 0, 2}, {0, 0, 0}}};
  commands.DevAddExecute({});

  ASSERT_EQ(dialogs.groupRequests.size(), 1u);
  const GroupFormRequest& offered = dialogs.groupRequests[0];
  EXPECT_EQ(offered.caption, QStringLiteral("Добавление группы параметров"));
  QStringList texts;
  for (const GroupLine& line : offered.lines) texts << line.text;
  // Each watched parameter becomes one line, point.device.parameter, in point, device and code
  // order. Codes 0 and 2 come from the catalog's first type.
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Точка_0.Устр_1.П0"), QStringLiteral("Точка_0.Устр_1.П2"),
                                QStringLiteral("Точка_1.Устр_1.П0"), QStringLiteral("Точка_1.Устр_1.П2")}));
  EXPECT_EQ(std::tuple(offered.lines[3].member.point, offered.lines[3].member.device, offered.lines[3].member.code),
            std::tuple(1, 0, 2));

  ASSERT_EQ(config.groupCount, 1);
  const ParameterGroup& group = config.groups[0];
  EXPECT_EQ(group.memberCount, 2);
  EXPECT_EQ(std::tuple(group.memberPoints[1], group.memberDevices[1], group.memberCodes[1]), std::tuple(1, 0, 2));
  // The group is stored sorted by point, but a group change neither marks the configuration
  // modified nor rebuilds anything.
  EXPECT_FALSE(config.modified);
  EXPECT_EQ(host.calls, kPauseOnly);
}

TEST_F(EditingCommandsTest, SixtyFifthGroupIsRefused) {
  plant.addPoints(1);
  plant.addDevices(0, 1);
  // The count is set directly to the limit, and the request is refused before any group dialog
  // opens.
  config.groupCount = kMaxGroups;
  dialogs.typeAnswer = 2;
  commands.DevAddExecute({});
  EXPECT_EQ(op.shown(), QStringList{QStringLiteral("Достигнуто максимальное количество групп.")});
  EXPECT_TRUE(dialogs.groupRequests.empty());
  EXPECT_EQ(config.groupCount, kMaxGroups);
}

}  // namespace
}  // namespace kvel::test
