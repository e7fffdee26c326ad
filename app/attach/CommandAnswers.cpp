/*
 * Records and replays the operator's answers to a command's dialogs and questions. AnswerRecorder
 * shows each dialog or question through the real dialogs and operator. It appends a map of a kind
 * tag and a value to a list, with a null value for a cancelled form. AnswerReplay hands that list
 * back in order in place of dialogs and operator, checking each kind tag and holding form answers
 * to the choices the request offers.
 */
#include "app/attach/CommandAnswers.h"

#include "archive/ArchiveDepth.h"
#include "config/PollPeriod.h"

#include <QVariantMap>

#include <algorithm>

namespace kvel {
namespace {

const QString kKind = QStringLiteral("kind");
const QString kValue = QStringLiteral("value");

// Every answer is a map with these two keys, which AnswerReplay::take reads back.
QVariant answer(const QString& kind, const QVariant& value) { return QVariantMap{{kKind, kind}, {kValue, value}}; }

QVariant intValue(const int& v) { return v; }
// The period is typed in the window's locale and read in the server's.
QVariant pointValue(const PointFormResult& r) {
  // The recording side's decimal separator travels with the text so replay can swap in its own.
  // For example, "1,5" recorded with a comma becomes "1.5" where the separator is a point.
  return QVariantMap{{"name", r.name},
                     {"port", r.portName},
                     {"period", r.periodText},
                     {"decimal", decimalSeparator()},
                     {"enabled", r.enabled}};
}
QVariant deviceValue(const DeviceFormResult& r) {
  return QVariantMap{{"name", r.name},
                     {"point", r.pointIndex},
                     {"type", r.typeIndex},
                     {"address", r.address},
                     {"mask", quint32(r.paramMask)}};
}
// The period is widened to qint64 for the map, and replay reads it back with toLongLong.
QVariant dbValue(const ArchiveSettings& a) {
  return QVariantMap{{"file", a.dbFileName},
                     {"user", a.dbUserName},
                     {"password", a.dbPassword},
                     {"period", qint64(a.archivePeriodMs)},
                     {"depth", a.archiveDepth}};
}
QVariant groupValue(const GroupFormResult& r) {
  QVariantList members;
  // One list per member: append() of a list would add its items one by one.
  for (const GroupMember& m : r.members) members.append(QVariant(QVariantList{m.point, m.device, m.code}));
  return QVariantMap{{"name", r.name}, {"members", members}};
}

}  // namespace

template <typename Result, typename Request>
std::optional<Result> AnswerRecorder::show(const QString& kind, const Request& request,
                                           std::optional<Result> (EditingDialogs::*dialog)(const Request&),
                                           QVariant (*toValue)(const Result&)) {
  // Without dialogs, every form counts as cancelled and still records a null value, so later
  // answers keep their positions.
  const std::optional<Result> result = m_dialogs ? (m_dialogs->*dialog)(request) : std::nullopt;
  m_answers.append(answer(kind, result ? toValue(*result) : QVariant()));
  return result;
}

std::optional<int> AnswerRecorder::showTypeSelection(const TypeSelectionRequest& request) {
  return show<int>(QStringLiteral("type"), request, &EditingDialogs::showTypeSelection, intValue);
}

std::optional<PointFormResult> AnswerRecorder::showPointForm(const PointFormRequest& request) {
  return show<PointFormResult>(QStringLiteral("point"), request, &EditingDialogs::showPointForm, pointValue);
}

std::optional<DeviceFormResult> AnswerRecorder::showDeviceForm(const DeviceFormRequest& request) {
  return show<DeviceFormResult>(QStringLiteral("device"), request, &EditingDialogs::showDeviceForm, deviceValue);
}

std::optional<GroupFormResult> AnswerRecorder::showGroupForm(const GroupFormRequest& request) {
  return show<GroupFormResult>(QStringLiteral("group"), request, &EditingDialogs::showGroupForm, groupValue);
}

void AnswerRecorder::recordDbOptions(const std::optional<ArchiveSettings>& settings) {
  m_answers.append(answer(QStringLiteral("db"), settings ? dbValue(*settings) : QVariant()));
}

bool AnswerRecorder::ask(const QString& text) {
  const bool yes = m_operator.ask(text);
  // The answer is recorded after the operator replies, so the list follows the order of the
  // questions.
  m_answers.append(answer(QStringLiteral("ask"), yes));
  return yes;
}

QString AnswerRecorder::openFileName(const FileDialogRequest& request) {
  const QString path = m_operator.openFileName(request);
  m_answers.append(answer(QStringLiteral("open"), path));
  return path;
}

QString AnswerRecorder::saveFileName(const FileDialogRequest& request) {
  const QString path = m_operator.saveFileName(request);
  m_answers.append(answer(QStringLiteral("save"), path));
  return path;
}

QVariant AnswerReplay::take(const QString& kind) {
  // A mismatch sticks: once one answer is missing or of the wrong kind, every later take returns
  // empty. This keeps a replay that is out of step from using an answer meant for another
  // question.
  if (m_mismatch || m_next >= m_answers.size()) {
    m_mismatch = true;
    return {};
  }
  const QVariantMap given = m_answers[m_next].toMap();
  if (given.value(kKind).toString() != kind) {
    m_mismatch = true;
    return {};
  }
  // The cursor moves only past an answer of the expected kind.
  ++m_next;
  return given.value(kValue);
}

std::optional<int> AnswerReplay::showTypeSelection(const TypeSelectionRequest&) {
  const QVariant v = take(QStringLiteral("type"));
  // A null value means the recorded dialog was cancelled, or that the replay is out of step.
  if (v.isNull()) return std::nullopt;
  return v.toInt();
}

// The dialogs let the operator choose only among what they offer; an answer from the channel
// is held to the same.
std::optional<PointFormResult> AnswerReplay::showPointForm(const PointFormRequest& request) {
  const QVariantMap v = take(QStringLiteral("point")).toMap();
  // An empty map covers a cancelled form, a missing answer and a mismatched kind alike.
  if (v.isEmpty()) return std::nullopt;
  QString period = v["period"].toString();
  const QString decimal = v["decimal"].toString();
  // The recorded separator is replaced with this side's separator before the period text is used.
  if (!decimal.isEmpty()) period.replace(decimal, decimalSeparator());
  const PointFormResult result{v["name"].toString(), v["port"].toString(), period, v["enabled"].toBool()};
  // A port the request does not offer turns the whole answer into a refusal.
  if (!request.ports.contains(result.portName)) return refuse<PointFormResult>();
  return result;
}

std::optional<DeviceFormResult> AnswerReplay::showDeviceForm(const DeviceFormRequest& request) {
  const QVariantMap v = take(QStringLiteral("device")).toMap();
  if (v.isEmpty()) return std::nullopt;
  const DeviceFormResult result{v["name"].toString(), v["point"].toInt(), v["type"].toInt(),
                                static_cast<std::uint8_t>(v["address"].toUInt()), v["mask"].toUInt()};
  // The point index must fall within the offered points. The type index may be -1 up to
  // types.size()-1, so with 4 types, 4 is refused.
  if (result.pointIndex < 0 || static_cast<std::size_t>(result.pointIndex) >= request.points.size() ||
      result.typeIndex < -1 || result.typeIndex >= static_cast<int>(request.types.size()))
    return refuse<DeviceFormResult>();
  return result;
}

std::optional<GroupFormResult> AnswerReplay::showGroupForm(const GroupFormRequest& request) {
  const QVariantMap v = take(QStringLiteral("group")).toMap();
  if (v.isEmpty()) return std::nullopt;
  GroupFormResult result{v["name"].toString(), {}};
  for (const QVariant& member : v["members"].toList()) {
    const QVariantList m = member.toList();
    // A member must match an offered line exactly on point, device and code, and must be a
    // three-item list. The offered line's member is what is kept.
    const auto offered = std::find_if(request.lines.begin(), request.lines.end(), [&m](const GroupLine& line) {
      return m.size() == 3 && line.member.point == m[0].toUInt() && line.member.device == m[1].toUInt() &&
             line.member.code == m[2].toUInt();
    });
    if (offered == request.lines.end()) return refuse<GroupFormResult>();
    result.members.push_back(offered->member);
  }
  return result;
}

std::optional<ArchiveSettings> AnswerReplay::dbOptions() {
  const QVariantMap v = take(QStringLiteral("db")).toMap();
  if (v.isEmpty()) return std::nullopt;
  const ArchiveSettings chosen{v["file"].toString(), v["user"].toString(), v["password"].toString(),
                               v["period"].toLongLong(), v["depth"].toInt()};
  // The depth is an index into the depth texts, so it must lie within their count.
  if (chosen.archiveDepth < 0 || chosen.archiveDepth >= archiveDepthTexts().size()) return refuse<ArchiveSettings>();
  return chosen;
}

// A missing or mismatched answer reads as no, because a null QVariant converts to false.
bool AnswerReplay::ask(const QString&) { return take(QStringLiteral("ask")).toBool(); }

// A missing or mismatched answer gives an empty path, the same as a cancelled dialog.
QString AnswerReplay::openFileName(const FileDialogRequest&) { return take(QStringLiteral("open")).toString(); }

QString AnswerReplay::saveFileName(const FileDialogRequest&) { return take(QStringLiteral("save")).toString(); }

}  // namespace kvel
