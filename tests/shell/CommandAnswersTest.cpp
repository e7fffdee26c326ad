/*
 * Checks that an editing command run on the window, whose scripted answers are recorded by
 * AnswerRecorder, ends in the same configuration when AnswerReplay feeds those answers to the same
 * command on a second copy of the plant. Each case builds fresh plants with smallPlant and drives
 * a new EditingCommands through runOn. A second test replays hand-built answer lists that the
 * dialogs could not have produced. It expects no match, and the encoded configuration and modified
 * flag left as they were. A third test checks that a period typed with a comma under a
 * comma-decimal locale is replayed with a point.
 */
#include "app/attach/CommandAnswers.h"
#include "config/ConfigurationCodec.h"
#include "config/EditingCommands.h"
#include "tests/config_commands/PlantFixture.h"
#include "tests/config_commands/RecordingHost.h"
#include "tests/config_commands/ScriptedDialogs.h"
#include "tests/support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kvel::test {
namespace {

// The ports both runs offer to the point form; the rejection case replays a port outside this
// list.
const QStringList kMachinePorts = {QStringLiteral("ttyS0"), QStringLiteral("ttyS1"), QStringLiteral("ttyS2")};

// Two points, the first with two devices.
Plant smallPlant() {
  Plant plant;
  plant.addPoints(2);
  plant.addDevices(0, 2);
  return plant;
}

using Command = std::function<void(EditingCommands&)>;

// A new EditingCommands and RecordingHost for each run, so the two runs share nothing but the
// answers. The recorder or the replay serves as both operator and dialogs.
void runOn(Plant& plant, Operator& op, EditingDialogs& dialogs, const Command& command) {
  RecordingHost host;
  EditingCommands commands(*plant.config, plant.catalog, host, op, dialogs);
  commands.setMachinePorts(kMachinePorts);
  command(commands);
}

// One scenario: answer fills the scripted dialogs and operator before the run, and command
// performs the edit.
struct Case {
  const char* name;
  std::function<void(ScriptedDialogs&, ScriptedOperator&)> answer;
  Command command;
};

// The window's run records the answers; the server's run on its own copy of the same
// configuration, given them back, ends with the same configuration.
TEST(CommandAnswers, TheServersRunWithTheRecordedAnswersEndsAsTheWindowsRun) {
  const Case cases[] = {
      {"new point",
       [](ScriptedDialogs& d, ScriptedOperator&) {
         // typeAnswer picks the kind chosen in the type selection; across these cases 0 adds a
         // point, 1 a device and 2 a group.
         d.typeAnswer = 0;
         d.pointAnswer = PointFormResult{QStringLiteral("Новая"), QStringLiteral("ttyS2"), QStringLiteral("0.5"), true};
       },
       [](EditingCommands& c) {
         c.DevAddExecute({0, 0});
       }},
      {"new device",
       [](ScriptedDialogs& d, ScriptedOperator&) {
         d.typeAnswer = 1;
         d.deviceAnswer = DeviceFormResult{QStringLiteral("Д3"), 1, 1, 7, 0x5};
       },
       [](EditingCommands& c) {
         c.DevAddExecute({0, 1});
       }},
      {"new group",
       [](ScriptedDialogs& d, ScriptedOperator&) {
         d.typeAnswer = 2;
         d.groupAnswer = GroupFormResult{QStringLiteral("Г"), {{0, 0, 0}, {0, 1, 2}}};
       },
       [](EditingCommands& c) { c.DevAddExecute({}); }},
      {"point edited",
       [](ScriptedDialogs& d, ScriptedOperator&) {
         d.pointAnswer =
             PointFormResult{QStringLiteral("Линия"), QStringLiteral("ttyS0"), QStringLiteral("2.5"), false};
       },
       [](EditingCommands& c) {
         c.DevEditExecute({0, -1});
       }},
      {"point deleted with its devices",
       [](ScriptedDialogs&, ScriptedOperator& o) {
         // Two yes answers are queued for the confirmations the delete asks before removing the
         // point and its devices.
         o.answer(true);
         o.answer(true);
       },
       [](EditingCommands& c) {
         c.DevDeleteExecute({0, -1});
       }},
  };
  for (const Case& c : cases) {
    Plant window = smallPlant();
    Plant server = smallPlant();
    ScriptedDialogs dialogs;
    ScriptedOperator op;
    c.answer(dialogs, op);
    // The recorder is built over the scripted operator and dialogs and keeps the answers they give
    // during the window's run.
    AnswerRecorder recorder(op, &dialogs);
    runOn(window, recorder, recorder, c.command);
    // Groups live in memory only: they change nothing else.
    ASSERT_TRUE(window.config->modified || window.config->groupCount > 0) << c.name;
    // The replay gets only the recorded answers, not the scripted objects.
    AnswerReplay replay(recorder.answers());
    runOn(server, replay, replay, c.command);
    // Here the replayed command must consume the answers as recorded; the next test expects false
    // when they do not fit.
    EXPECT_TRUE(replay.matched()) << c.name;
    EXPECT_EQ(encodeConfiguration(*server.config), encodeConfiguration(*window.config)) << c.name;
    // Groups are compared apart from the encoded configuration: the count first, then each group's
    // member codes in order.
    ASSERT_EQ(server.config->groupCount, window.config->groupCount) << c.name;
    for (int g = 0; g < window.config->groupCount; ++g) {
      const ParameterGroup& mine = window.config->groups[g];
      const ParameterGroup& theirs = server.config->groups[g];
      EXPECT_TRUE(mine.memberCount == theirs.memberCount &&
                  std::equal(mine.memberCodes, mine.memberCodes + mine.memberCount, theirs.memberCodes))
          << c.name;
    }
  }
}

// Answers that the window's dialogs could not have given change nothing.
TEST(CommandAnswers, AnswersTheDialogsDoNotOfferChangeNothing) {
  // Each case gives a raw answer list in the form the server receives, a list of maps that each
  // hold a kind and a value.
  const struct {
    const char* name;
    QVariantList answers;
    Command command;
  } cases[] = {
      {"device on a point that does not exist",
       {QVariantMap{{"kind", "type"}, {"value", 1}},
        QVariantMap{{"kind", "device"},
                    {"value", QVariantMap{{"name", "Д"}, {"point", 9}, {"type", 0}, {"address", 7}, {"mask", 1}}}}},
       [](EditingCommands& c) {
         c.DevAddExecute({0, 0});
       }},
      {"device of a type the catalog lacks",
       {QVariantMap{{"kind", "type"}, {"value", 1}},
        QVariantMap{{"kind", "device"},
                    {"value", QVariantMap{{"name", "Д"}, {"point", 0}, {"type", 40}, {"address", 7}, {"mask", 1}}}}},
       [](EditingCommands& c) {
         c.DevAddExecute({0, 0});
       }},
      {"group of a parameter nobody watches",
       {QVariantMap{{"kind", "type"}, {"value", 2}},
        QVariantMap{{"kind", "group"},
                    {"value", QVariantMap{{"name", "Г"}, {"members", QVariantList{QVariantList{5, 60, 31}}}}}}},
       [](EditingCommands& c) { c.DevAddExecute({}); }},
      {"point on a port the machine lacks",
       {QVariantMap{
           {"kind", "point"},
           {"value", QVariantMap{{"name", "Л"}, {"port", "/etc/passwd"}, {"period", "1"}, {"enabled", true}}}}},
       [](EditingCommands& c) {
         // The port is not in kMachinePorts, so the point form's offer does not include it.
         c.DevEditExecute({0, -1});
       }},
      {"an answer of another kind",
       {QVariantMap{{"kind", "ask"}, {"value", true}}},
       [](EditingCommands& c) {
         // The edit asks for a point form, but the only answer is of kind ask.
         c.DevEditExecute({0, -1});
       }},
      {"no answer at all",
       {},
       [](EditingCommands& c) {
         // An empty list leaves the delete's first question unanswered.
         c.DevDeleteExecute({0, 0});
       }},
  };
  for (const auto& c : cases) {
    Plant server = smallPlant();
    const QByteArray before = encodeConfiguration(*server.config);
    AnswerReplay replay(c.answers);
    runOn(server, replay, replay, c.command);
    EXPECT_FALSE(replay.matched()) << c.name;
    EXPECT_EQ(encodeConfiguration(*server.config), before) << c.name;
    // A refused answer must not leave the configuration marked as unsaved either.
    EXPECT_FALSE(server.config->modified) << c.name;
  }
}

// The window records the period exactly as typed under a comma-decimal locale; the replay, run
// under the default separator, must yield it with a point.
TEST(CommandAnswers, APeriodTypedWithACommaIsReadWithTheServersSeparator) {
  ScriptedDialogs dialogs;
  ScriptedOperator op;
  dialogs.pointAnswer = PointFormResult{QStringLiteral("Л"), QStringLiteral("ttyS0"), QStringLiteral("0,5"), true};
  AnswerRecorder recorder(op, &dialogs);
  {
    // CommaLocale holds only for this block, so the replay below runs under the default separator.
    const CommaLocale window;
    recorder.showPointForm({});
  }
  AnswerReplay replay(recorder.answers());
  // Only the ports are offered, and ttyS0 is among them, so the recorded answer passes that check.
  PointFormRequest offered;
  offered.ports = kMachinePorts;
  const std::optional<PointFormResult> read = replay.showPointForm(offered);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->periodText, QStringLiteral("0.5"));
}

}  // namespace
}  // namespace kvel::test
