/*
 * Builds a TMainForm over a temporary folder with scripted answers, a manual clock and a recorder
 * for started programs. It also provides helpers that write configurations, compare icons, pump
 * events until a condition holds and rewrite a point's poll period. start must come before any use
 * of form; end or the fixture's destruction releases it.
 */
#include "tests/shell/MainWindowFixture.h"

#include "config/ConfigurationCodec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace kvel::test {

void MainWindowFixture::start(const QStringList& arguments, SingleInstanceLock* lock) {
  // The same manual clock fills two consecutive members, so clock.advance drives both. The lambda
  // records each program path and reports success.
  ProgramEnvironment environment{folder.file(QStringLiteral("kvel")),
                                 folder.path(),
                                 arguments,
                                 op,
                                 clock,
                                 clock,
                                 lock,
                                 [this](const QString& program) {
                                   startedPrograms.append(program);
                                   return true;
                                 },
                                 0};
  // The lambda reads the member on each call, not once when start runs.
  environment.trayAvailable = [this] { return trayAvailable; };
  form = std::make_unique<TMainForm>(std::move(environment));
  form->StartInitThread();
}

bool MainWindowFixture::quitsApplication(const std::function<void()>& command) {
  bool requested = false;
  const QMetaObject::Connection spy =
      QObject::connect(form.get(), &TMainForm::terminateRequested, [&requested] { requested = true; });
  command();
  QObject::disconnect(spy);
  return requested;
}

QString MainWindowFixture::writeConfiguration(const QString& name, const std::function<void(Configuration&)>& build) {
  auto model = std::make_unique<Configuration>();
  build(*model);
  folder.write(name, encodeConfiguration(*model));
  return folder.file(name);
}

bool MainWindowFixture::samePicture(const QIcon& icon, ImageIndex index) const {
  if (index == ImageNone) return icon.isNull();
  // Icons are compared by their 16x16 images; ImageNone matches only a null icon.
  return !icon.isNull() && icon.pixmap(16, 16).toImage() == images.icon(index).pixmap(16, 16).toImage();
}

bool waitUntil(const std::function<bool()>& condition, int limitMs) {
  QDeadlineTimer deadline(limitMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    // Each round processes events for at most 20 ms and then sleeps 1 ms, so a met condition or a
    // passed deadline is noticed within a round.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

bool setFirstPointPollPeriod(const QString& configurationPath, float seconds) {
  QFile file(configurationPath);
  auto configuration = std::make_unique<Configuration>();
  // The file is reopened for writing with truncation only after decoding succeeds, so an
  // unreadable file is left as it was.
  if (!file.open(QIODevice::ReadOnly) || !decodeConfiguration(file.readAll(), *configuration)) return false;
  file.close();
  configuration->points[0].pollPeriod = seconds;
  // A failed open or a write of zero bytes counts as failure.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(encodeConfiguration(*configuration)) > 0;
}

}  // namespace kvel::test
