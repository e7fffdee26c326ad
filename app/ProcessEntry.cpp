#include "app/ProcessEntry.h"

#include "app/ApplicationTitle.h"
#include "app/Attendance.h"
#include "app/IniFile.h"
#include "app/JournalOperator.h"
#include "app/KvelApplication.h"
#include "app/Main.h"
#include "app/OrderlyStop.h"
#include "app/ProcessArguments.h"
#include "app/ServiceNotifier.h"
#include "app/Settings.h"
#include "app/SingleInstanceLock.h"
#include "app/TerminationSignals.h"
#include "app/WindowOperator.h"
#include "app/WindowTitle.h"
#include "app/attach/AttachedProcess.h"
#include "app/attach/SiteChannel.h"
#include "archive/FirebirdEngine.h"
#include "core/Clock.h"
#include "core/LocalZone.h"
#include "core/Operator.h"
#include "core/Timer.h"
#include "opc/RegistrationSwitch.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "opc/ua/endpoint/UaRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <unistd.h>

namespace kvel {
namespace {

// kvel.ini lies beside the program file, wherever the program was copied to.
quint16 opcUaPortBeside(const QString& programDir) {
  // Reading settings asks the operator nothing; this one answers before any window exists.
  UnattendedOperator silent(false);
  const IniFile settings(QDir(programDir).filePath(kSettingsFileName), silent);
  return readOpcUaPort(settings, ua::kDefaultUaPort);
}

// No application object exists yet, so the program's folder comes from the kernel.
QString programDirFromKernel() {
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

struct ProcessLocks {
  SingleInstanceLock& session;
  SingleInstanceLock& programFolder;
};

// Declared before the main window, so the engine ends after every thread that held an
// attachment (archive writer, chart readers, history reads) has been joined.
struct EngineEndsLast {
  EngineEndsLast() { FirebirdEngine::keepShutdown(&TerminationSignals::reinstall); }
  ~EngineEndsLast() {
    if (!FirebirdEngine::shutDown()) std::fprintf(stderr, "kvel: the archive engine did not end cleanly\n");
  }
  EngineEndsLast(const EngineEndsLast&) = delete;
  EngineEndsLast& operator=(const EngineEndsLast&) = delete;
};

// A service's process started beside its main one ends with the service; under a service
// manager Restart therefore runs the program again in this process once this run has ended
// (same process id, so the manager keeps following it).
std::function<bool(const QString&)> programStarter(QString& restartInPlace) {
  if (!underServiceManager()) return [](const QString& program) { return QProcess::startDetached(program, {}); };
  return [&restartInPlace](const QString& program) {
    restartInPlace = program;
    return true;
  };
}

int runApplication(int argc, char** argv, ProcessLocks locks, QString& restartInPlace) {
  KvelApplication app(argc, argv);
  KvelApplication::setQuitOnLastWindowClosed(false);
  setApplicationTitle(QLatin1String(kProductName));
  TerminationSignals signals;
  OrderlyStop orderlyStop;
  QObject::connect(&signals, &TerminationSignals::received, &orderlyStop, &OrderlyStop::stop);

  const EngineEndsLast engine;
  std::unique_ptr<TMainForm> form;
  // A service manager that waits for our notification has no one at the screen either.
  const bool headless = nobodyAtTheScreen() || underServiceManager();
  const bool embedded = parseProcessArguments(QCoreApplication::arguments().mid(1)).startHidden;
  JournalOperator journal;
  WindowOperator op;
  // Asked at every message: a window brought up from a hidden start has a person again.
  op.setUnattended(journal, [&form, headless, embedded] {
    if (headless || TerminationSignals::stopRequested()) return true;
    return embedded && (!form || form->isHiddenToTray() || form->isMinimized() || !form->isVisible());
  });
  SystemClock clock;
  QtTimerFactory timers;
  ProgramEnvironment environment{QCoreApplication::applicationFilePath(),
                                 QCoreApplication::applicationDirPath(),
                                 QCoreApplication::arguments().mid(1),
                                 op,
                                 clock,
                                 timers,
                                 &locks.session,
                                 programStarter(restartInPlace),
                                 opcUaPortBeside(QCoreApplication::applicationDirPath())};
  environment.folderLock = &locks.programFolder;
  environment.stopRequested = &TerminationSignals::stopRequested;
  environment.logAvailable = [&journal](LogSink* log) { journal.setLog(log); };
  environment.stateToJournal = headless;
  ServiceNotifier notifier([&form] { return form ? form->serviceStatus() : QString(); });

  form = std::make_unique<TMainForm>(std::move(environment));
  op.setWindow(form.get());
  app.setErrorBox([&op](const QString& text) { op.showError(text); });
  // Not quit(): that first offers every window the close box, which only hides this one.
  QObject::connect(
      form.get(), &TMainForm::terminateRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  int code = 0;
  // A stop during start-up ended the start-up steps; the shutdown steps follow at once.
  SiteChannel windows(*form, readOperatorAccess(QCoreApplication::applicationDirPath()), form->diagnosticLog());
  if (!TerminationSignals::stopRequested()) {
    form->StartInitThread();
    windows.listen(channelSocketPath(QCoreApplication::applicationDirPath()));
    form->showMaximized();
    orderlyStop.setRunningForm(form.get());
    QTimer::singleShot(0, &notifier, [&notifier] { notifier.ready(); });
    code = KvelApplication::exec();
    orderlyStop.setRunningForm(nullptr);
  }
  if (restartInPlace.isEmpty())
    notifier.stopping();
  else
    notifier.restarting();
  windows.close();
  // Destroyed before the locks go, so a new copy never meets this one's archive or ports.
  op.setWindow(nullptr);
  form.reset();
  app.setErrorBox({});
  return code;
}

template <typename Run>
int guarded(Run&& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    reportEscapedException(error.what());
  } catch (...) {
    reportEscapedException("unknown exception");
  }
  return KvelApplication::kFailureExitCode;
}

// Both locks are released when this returns.
int runLocked(int argc, char** argv, QString& restartInPlace) {
  SingleInstanceLock session(QString::fromLatin1(kInstanceLockName));
  switch (session.acquire()) {
    case SingleInstanceLock::Result::HeldElsewhere: return 0;
    case SingleInstanceLock::Result::Failed:
      std::fprintf(stderr, "kvel: cannot lock %s\n", qPrintable(session.path()));
      return KvelApplication::kFailureExitCode;
    case SingleInstanceLock::Result::Acquired: break;
  }
  // kvel.ini, the archive and the log folder belong to one server, whoever started it.
  SingleInstanceLock programFolder = SingleInstanceLock::onFolder(programDirFromKernel());
  switch (programFolder.acquire()) {
    case SingleInstanceLock::Result::HeldElsewhere:
      return guarded([&] {
        // The window's charts read the archive through the engine too.
        const EngineEndsLast engine;
        return runAttachedWindow(argc, argv, programDirFromKernel());
      });
    case SingleInstanceLock::Result::Failed:
      std::fprintf(stderr, "kvel: cannot lock %s\n", qPrintable(programFolder.path()));
      return KvelApplication::kFailureExitCode;
    case SingleInstanceLock::Result::Acquired: break;
  }
  return guarded([&] { return runApplication(argc, argv, {session, programFolder}, restartInPlace); });
}

}  // namespace

int runProcess(int argc, char** argv) {
  const RegistrationSwitch registration = registrationSwitch(argc, argv);
  if (registration != RegistrationSwitch::None)
    return ua::performRegistrationWithEndpoint(registration, opcUaPortBeside(programDirFromKernel()));
  TerminationSignals::install();
  pinLocalZone();
  QString restartInPlace;
  const int code = runLocked(argc, argv, restartInPlace);
  if (restartInPlace.isEmpty()) return code;
  const QByteArray program = QFile::encodeName(restartInPlace);
  ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "kvel: cannot start %s again: %s\n", program.constData(), std::strerror(errno));
  return KvelApplication::kFailureExitCode;
}

}  // namespace kvel
