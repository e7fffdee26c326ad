// The lines' diagnostics as an outside OPC UA client (node-opcua) reads them over loopback:
// one "Диагностика" folder a polled point, read-only, read afresh at every read while the
// polling thread goes on changing them.
#include "FakeItemServer.h"

#include "acquisition/LineDiagnosticsBoard.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kvel {
namespace {

// A fixed UTC instant with milliseconds, so the ISO text the client compares against is always the
// same and keeps its .123.
const QDateTime kErrorTime = QDateTime::fromMSecsSinceEpoch(1300000000123, QTimeZone::utc());

// Builds what the script expects for one folder, keyed by the diagnostics texts. Counters become
// doubles because JSON numbers are doubles. A missing answer rate or an invalid error time becomes
// null, so point 0, which has no error time, expects null there.
QJsonObject valuesOf(const LineDiagnostics& d) {
  namespace text = diagnosticsText;
  QJsonObject values{
      {text::RequestsSent, double(d.requestsSent)},
      {text::AnswersAccepted, double(d.answersAccepted)},
      {text::DevicesNotAnswering, double(d.devicesNotAnswering)},
      {text::ChecksumDrops, double(d.checksumDrops)},
      {text::GarbageBytes, double(d.garbageBytes)},
      {text::OpenFailures, double(d.openFailures)},
      {text::WriteFailures, double(d.writeFailures)},
      {text::LastError, d.lastError},
      {text::AnswerRate, d.answerRatePercent ? QJsonValue(*d.answerRatePercent) : QJsonValue()},
      {text::LastErrorTime,
       d.lastErrorTime.isValid() ? QJsonValue(d.lastErrorTime.toString(Qt::ISODateWithMs)) : QJsonValue()},
  };
  return values;
}

TEST(OpcUaDiagnostics, NodeOpcuaClientReadsEveryPointsCounters) {
  const QString missing = test::nodeClientMissing();
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();

  // Point 0 has items (its folder is theirs); point 1 has none, so its folder is made.
  test::FakeItemServer server({QStringLiteral("COM1(Котельная).ДМ-5(Манометр №1).Давление")});
  server.publish();
  LineDiagnosticsBoard board;
  // Point 1's expected folder name, "Пусто(/dev/ttyU)", carries only the beginning of its second
  // field.
  board.reset({{0, QStringLiteral("COM1"), QStringLiteral("Котельная")},
               {1, QStringLiteral("Пусто"), QStringLiteral("/dev/ttyUSB0")}});
  const auto busy = [](LineDiagnostics& d) {
    d.requestsSent = 120;
    d.answersAccepted = 97;
    d.devicesNotAnswering = 2;
    d.checksumDrops = 3;
    d.garbageBytes = 41;
    d.answerRatePercent = 80.5;
  };
  // Only point 0 gets the busy counters. Point 1 keeps zero counters apart from its open failures
  // and last error.
  board.update(0, busy);
  board.update(1, [](LineDiagnostics& d) {
    d.openFailures = 9;
    d.lastError = QStringLiteral("No such file or directory");
    d.lastErrorTime = kErrorTime;
  });

  SystemClock clock;
  ua::UaEndpointSettings settings;
  settings.port = 0;
  settings.diagnostics = &board;
  NullLogSink log;
  ua::UaEndpoint endpoint(server, clock, log, settings);
  ASSERT_TRUE(endpoint.start());

  // Taken from the board after both updates, so "before" matches exactly what the endpoint serves
  // before the change.
  QJsonObject before{{"COM1(Котельная)", valuesOf(*board.diagnostics(0))},
                     {"Пусто(/dev/ttyU)", valuesOf(*board.diagnostics(1))}};
  // Starts from point 0's current values, so only four fields differ, for example requestsSent
  // going from 120 to 121.
  LineDiagnostics changed = *board.diagnostics(0);
  changed.requestsSent = 121;
  changed.writeFailures = 1;
  changed.lastError = QStringLiteral("Input/output error");
  changed.lastErrorTime = kErrorTime.addSecs(60);
  const QJsonObject after{{"COM1(Котельная)", valuesOf(changed)}};
  // The ten keys valuesOf writes for each folder.
  const QJsonObject expected{{"before", before}, {"after", after}, {"variableCount", 10}};

  const test::NodeClientRun run = test::runNodeClient(
      endpoint.endpointUrl(), QJsonDocument(expected).toJson(QJsonDocument::Compact),
      [&](const QString& what) {
        // Runs on the test's side when the script says "change". It replaces point 0's diagnostics
        // while the endpoint keeps serving, so the "after" values can only be seen if each read is
        // made afresh.
        if (what == QLatin1String("change")) board.update(0, [&](LineDiagnostics& d) { d = changed; });
      },
      QStringLiteral("diagnostics.js"));
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  // The script must report exactly one change and then succeed.
  EXPECT_EQ(run.said, (QStringList{"change", "ok"}));
  endpoint.stop();
}

}  // namespace
}  // namespace kvel
