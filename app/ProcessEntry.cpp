#include "app/ProcessEntry.h"

#include "app/ApplicationTitle.h"
#include "app/IniFile.h"
#include "app/KvelApplication.h"
#include "app/Main.h"
#include "app/Settings.h"
#include "app/SingleInstanceLock.h"
#include "app/TerminationSignals.h"
#include "app/WindowOperator.h"
#include "app/WindowTitle.h"
#include "core/Clock.h"
#include "core/Operator.h"
#include "core/Timer.h"
#include "opc/RegistrationSwitch.h"
#include "opc/ua/UaEndpoint.h"
#include "opc/ua/UaRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <exception>

namespace kvel {
namespace {

// kvel.ini lies beside the program file, wherever the program was copied to.
quint16 opcUaPortBeside(const QString& programDir) {
  // Reading settings asks the operator nothing; this one answers before any window exists.
  UnattendedOperator silent(false);
  const IniFile settings(QDir(programDir).filePath(kSettingsFileName), silent);
  return readOpcUaPort(settings, ua::kDefaultUaPort);
}

int runApplication(int argc, char** argv, SingleInstanceLock& lock) {
  KvelApplication app(argc, argv);
  KvelApplication::setQuitOnLastWindowClosed(false);
  setApplicationTitle(QLatin1String(kProductName));
  WindowOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  ProgramEnvironment environment{QCoreApplication::applicationFilePath(),
                                 QCoreApplication::applicationDirPath(),
                                 QCoreApplication::arguments().mid(1),
                                 op,
                                 clock,
                                 timers,
                                 &lock,
                                 [](const QString& program) { return QProcess::startDetached(program, {}); },
                                 opcUaPortBeside(QCoreApplication::applicationDirPath())};
  auto form = std::make_unique<TMainForm>(std::move(environment));
  op.setWindow(form.get());
  app.setErrorBox([&op](const QString& text) { op.showError(text); });
  QObject::connect(form.get(), &TMainForm::terminateRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  form->StartInitThread();
  TerminationSignals signals;
  QObject::connect(&signals, &TerminationSignals::received, form.get(), [&form] { form->EndWithoutQuestions(); });
  form->showMaximized();
  const int code = KvelApplication::exec();
  // Destroyed before the lock goes, so a new copy never meets this one's archive or ports.
  form.reset();
  app.setErrorBox({});
  return code;
}

}  // namespace

int runProcess(int argc, char** argv) {
  const RegistrationSwitch registration = registrationSwitch(argc, argv);
  if (registration != RegistrationSwitch::None) {
    // No application object exists yet, so the program's folder comes from the kernel.
    const QString programDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return ua::performRegistrationWithEndpoint(registration, opcUaPortBeside(programDir));
  }
  TerminationSignals::holdBack();
  SingleInstanceLock lock(QString::fromLatin1(kInstanceLockName));
  switch (lock.acquire()) {
    case SingleInstanceLock::Result::HeldElsewhere: return 0;
    case SingleInstanceLock::Result::Failed:
      std::fprintf(stderr, "kvel: cannot lock %s\n", qPrintable(lock.path()));
      return KvelApplication::kFailureExitCode;
    case SingleInstanceLock::Result::Acquired: break;
  }
  try {
    return runApplication(argc, argv, lock);
  } catch (const std::exception& error) {
    reportEscapedException(error.what());
  } catch (...) {
    reportEscapedException("unknown exception");
  }
  return KvelApplication::kFailureExitCode;
}

}  // namespace kvel
