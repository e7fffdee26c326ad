/*
 * Connects the main form to a ChannelServer. When listening starts, it publishes a full site image
 * and starts a timer that republishes the values. Several siteChanged signals from the form are
 * folded into one queued publication. Commands from windows are run on the form with their
 * recorded answers played back. Requests for the newest rows are answered from the archive's
 * table. m_revision ties these together: each site image raises it, and every values update
 * carries the number of the latest image.
 */
#include "app/attach/SiteChannel.h"

#include "acquisition/SerialLine.h"
#include "app/IniFile.h"
#include "app/Main.h"
#include "app/Settings.h"
#include "app/attach/CommandAnswers.h"
#include "app/attach/NewestRowsAnswers.h"
#include "archive/ArchiveWriter.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/EditingCommands.h"
#include "config/FileCommands.h"
#include "core/LogSink.h"
#include "core/Operator.h"
#include "remote/CatalogImage.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace kvel {
namespace {

// These bound the timer interval set by adjustInterval.
constexpr int kFastestUpdateMs = 100;
constexpr int kSlowestUpdateMs = 1000;

// The name used when a command is logged. StopServer, and any value the switch does not name,
// falls through to the final name; run logs StopServer on its own and does not use this.
QString commandName(channel::CommandKind kind) {
  using Kind = channel::CommandKind;
  switch (kind) {
    case Kind::DevAdd: return QStringLiteral("Добавить");
    case Kind::DevEdit: return QStringLiteral("Изменить");
    case Kind::DevDelete: return QStringLiteral("Удалить");
    case Kind::FileCreate: return QStringLiteral("Новая");
    case Kind::FileOpen: return QStringLiteral("Открыть");
    case Kind::FileSave: return QStringLiteral("Сохранить");
    case Kind::FileSaveAs: return QStringLiteral("Сохранить как");
    case Kind::DbOptions: return QStringLiteral("Настройки БД");
    case Kind::Restart: return QStringLiteral("Перезапуск");
    case Kind::StopServer: break;
  }
  return QStringLiteral("Выход");
}

}  // namespace

// The socket sits in a run subfolder, which listen creates if it is missing.
QString channelSocketPath(const QString& programDir) {
  return QDir(programDir).filePath(QStringLiteral("run/kvel.sock"));
}

// The settings file is read through an operator that shows nothing; a key that is absent takes the
// AccessPolicy default.
channel::AccessPolicy readOperatorAccess(const QString& programDir) {
  UnattendedOperator silent(false);
  const IniFile settings(QDir(programDir).filePath(kSettingsFileName), silent);
  const channel::AccessPolicy defaults;
  return {settings.readText(u"OPERATORS", u"VIEW_GROUP", defaults.viewGroup),
          settings.readText(u"OPERATORS", u"CHANGE_GROUP", defaults.changeGroup)};
}

SiteChannel::SiteChannel(TMainForm& form, channel::AccessPolicy policy, LogSink& log, QObject* parent)
    : QObject(parent), m_form(form), m_log(log), m_server(std::move(policy), log), m_timer(new QTimer(this)) {
  m_server.setFirebirdLock(qgetenv("FIREBIRD_LOCK"));
  // Commands go to run on this object; requests for the newest rows are answered from the
  // archive's newestRows table.
  m_server.setCommandHandler([this](const auto& peer, const auto& request) { return run(peer, request); });
  m_server.setNewestRowsHandler(
      [this](const auto& request) { return answerNewestRows(m_form.archive().newestRows(), request); });
  connect(&form, &TMainForm::siteChanged, this, [this] {
    // While a publication is queued, further signals are dropped. The queued call runs after the
    // current command has made all its changes.
    if (m_sitePending) return;
    // One publication for the several changes one command makes.
    m_sitePending = true;
    QMetaObject::invokeMethod(
        this, [this] { siteChanged(); }, Qt::QueuedConnection);
  });
  connect(m_timer, &QTimer::timeout, this, &SiteChannel::publishValues);
}

SiteChannel::~SiteChannel() = default;

bool SiteChannel::listen(const QString& socketPath) {
  QDir().mkpath(QFileInfo(socketPath).absolutePath());
  // If listening fails, nothing is published and the timer stays stopped.
  if (!m_server.listen(socketPath)) return false;
  // siteChanged calls adjustInterval, so the timer starts with an interval that already follows
  // the poll periods.
  siteChanged();
  m_timer->start();
  return true;
}

void SiteChannel::close() {
  // The timer stops first, so no values are published after the peers are closed. Whether the form
  // asked for a restart decides which message the windows get.
  m_timer->stop();
  m_server.closeAll(m_form.restartRequested() ? QString::fromUtf16(kServerRestarting)
                                              : QStringLiteral("Сервер остановлен"));
}

void SiteChannel::siteChanged() {
  // The flag is cleared first, so a change made during this publication queues another one.
  m_sitePending = false;
  m_server.publishSite(siteImage(), valuesNow());
  adjustInterval();
}

void SiteChannel::publishValues() { m_server.publishValues(valuesNow()); }

void SiteChannel::adjustInterval() {
  const Configuration& configuration = m_form.configuration();
  // Example: enabled points polled every 0.25 s and 2 s give min(1000, 250, 2000) = 250 ms. A
  // period of 0.05 s gives 50, which is raised to 100. With no enabled points the interval is
  // 1000.
  int shortest = kSlowestUpdateMs;
  for (int i = 0; i < configuration.pointCount; ++i)
    if (configuration.points[i].enabled)
      shortest = std::min(shortest, static_cast<int>(configuration.points[i].pollPeriod * 1000.0));
  m_timer->setInterval(std::max(shortest, kFastestUpdateMs));
}

channel::SiteImage SiteChannel::siteImage() {
  const Configuration& configuration = m_form.configuration();
  // Each image raises the revision, and the values sent with it and after it carry the same
  // number.
  return {++m_revision,
          encodeConfiguration(configuration),
          configuration.configDir,
          configuration.configName,
          configuration.modified,
          configuration.untitled,
          channel::encodeCatalog(m_form.catalog()),
          m_form.machinePorts()};
}

// Always a full snapshot. For each point it gives whether a port exists, whether it is connected,
// and its tooltip. For each device it gives its answered flag. Entries are added only for codes
// whose bit is set in paramMask; for example, a mask of 0b101 gives entries for codes 0 and 2.
channel::ValuesUpdate SiteChannel::valuesNow() const {
  const Configuration& configuration = m_form.configuration();
  channel::ValuesUpdate values;
  values.revision = m_revision;
  values.full = true;
  for (int i = 0; i < configuration.pointCount; ++i) {
    const ConnectionPoint& point = configuration.points[i];
    values.points.push_back({point.port != nullptr, point.port && point.port->Connected(), m_form.lineToolTip(i)});
    for (int j = 0; j < point.deviceCount; ++j) {
      const Device& device = point.devices[j];
      values.answered.push_back(device.answered);
      for (int code = 0; code < kParameterCodes; ++code)
        if (device.paramMask & (1u << code))
          values.entries.push_back({static_cast<quint8>(i), static_cast<quint8>(j), static_cast<quint8>(code),
                                    device.values[code], device.qualities[code], device.readTimes[code]});
    }
  }
  ArchiveWriter& archive = m_form.archive();
  const ArchiveSettings db = archive.settings();
  // The status carries the archive's current settings alongside the service, polling and database
  // state.
  values.status = {m_form.serviceStatus(), m_form.isPolling(), archive.dbConnected(),
                   archive.waitingRows(),  db.dbFileName,      db.dbUserName,
                   db.dbPassword,          db.archivePeriodMs, db.archiveDepth};
  return values;
}

channel::CommandResult SiteChannel::run(const channel::ChannelServer::Peer& peer,
                                        const channel::CommandRequest& request) {
  using Kind = channel::CommandKind;
  const QString user = peer.identity.userName;
  // Stop is answered as a success without replaying any answers. The form ends through a queued
  // call, so the result is sent back first.
  if (request.kind == Kind::StopServer) {
    log(QStringLiteral("Сервер остановлен из окна пользователя %1").arg(user));
    QMetaObject::invokeMethod(
        &m_form, [form = &m_form] { form->EndWithoutQuestions(); }, Qt::QueuedConnection);
    return {request.requestId, true, {}};
  }
  log(QStringLiteral("Команда \"%1\" из окна пользователя %2").arg(commandName(request.kind), user));
  // The replay acts as both the dialogs and the operator for the editing commands, and as the
  // operator for the file commands.
  AnswerReplay answers(request.answers);
  const TreeSelection selection{request.point, request.device};
  switch (request.kind) {
    case Kind::DevAdd:
      m_form.runEditingCommand(answers, answers, [&](EditingCommands& c) { c.DevAddExecute(selection); });
      break;
    case Kind::DevEdit:
      m_form.runEditingCommand(answers, answers, [&](EditingCommands& c) { c.DevEditExecute(selection); });
      break;
    case Kind::DevDelete:
      m_form.runEditingCommand(answers, answers, [&](EditingCommands& c) { c.DevDeleteExecute(selection); });
      break;
    case Kind::FileCreate: m_form.runFileCommand(answers, [](FileCommands& c) { c.FileCreateExecute(); }); break;
    case Kind::FileOpen: m_form.runFileCommand(answers, [](FileCommands& c) { c.FileOpenExecute(); }); break;
    case Kind::FileSave: m_form.runFileCommand(answers, [](FileCommands& c) { c.FileSaveExecute(); }); break;
    case Kind::FileSaveAs: m_form.runFileCommand(answers, [](FileCommands& c) { c.FileSaveAsExecute(); }); break;
    case Kind::DbOptions:
      // The dialog callback ignores the current settings and gives the recorded answer.
      m_form.DBOptiosExecute([&answers](const ArchiveSettings&) { return answers.dbOptions(); });
      break;
    case Kind::Restart:
      // The restart is queued whatever was answered to the question about saving changes.
      m_form.runFileCommand(answers, [](FileCommands& c) { c.AskToSaveChanges(); });
      // After the answer is on its way to the window.
      QMetaObject::invokeMethod(
          &m_form, [form = &m_form] { form->restartProgram(); }, Qt::QueuedConnection);
      break;
    case Kind::StopServer: break;
  }
  // Everything the command would have told the operator is logged under the user's name and also
  // returned to the window.
  for (const QString& message : answers.messages()) log(QStringLiteral("Окно пользователя %1: %2").arg(user, message));
  if (!answers.matched()) log(QStringLiteral("Ответы окна пользователя %1 не совпали с ходом команды").arg(user));
  // Success is false if answers ran out, if an answer was of another kind, or if any were left
  // unused.
  return {request.requestId, answers.matched(), answers.messages()};
}

void SiteChannel::log(const QString& line) {
  if (m_log.isOn()) m_log.writeLine(line);
}

}  // namespace kvel
