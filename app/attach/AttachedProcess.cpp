#include "app/attach/AttachedProcess.h"

#include "app/ApplicationTitle.h"
#include "app/JournalOperator.h"
#include "app/KvelApplication.h"
#include "app/TerminationSignals.h"
#include "app/WindowOperator.h"
#include "app/WindowTitle.h"
#include "app/attach/AttachedWindow.h"
#include "app/attach/SiteChannel.h"
#include "core/Clock.h"
#include "core/Timer.h"
#include "remote/ChannelClient.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace kvel {
namespace {

constexpr int kConnectLimitMs = 10000;
constexpr int kRetryMs = 200;
// A restart closes the archive and the ports and opens them again.
constexpr int kRestartLimitMs = 60000;

// A server that has just taken the folder opens its socket only once it has started.
bool connectWhileStarting(channel::ChannelClient& client, const QString& socketPath) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!client.connectTo(socketPath, kConnectLimitMs)) {
    if (client.turnedAway() || elapsed.elapsed() > kConnectLimitMs) return false;
    QThread::msleep(kRetryMs);
  }
  return true;
}

// Nobody would see a question on these platforms.
bool nobodyAtTheScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

int runAttachedWindow(int argc, char** argv, const QString& programDir) {
  KvelApplication app(argc, argv);
  KvelApplication::setQuitOnLastWindowClosed(false);
  setApplicationTitle(QLatin1String(kProductName));
  TerminationSignals signals;
  channel::ChannelClient client;
  const QString socketPath = channelSocketPath(programDir);
  if (!connectWhileStarting(client, socketPath)) {
    std::fprintf(stderr, "kvel: another copy of the server runs from %s; its window is not available: %s\n",
                 qPrintable(programDir), qPrintable(client.error()));
    return 0;
  }
  // The charts read the archive beside the server, through the engine's lock folder it uses.
  if (!client.hello().firebirdLock.isEmpty()) qputenv("FIREBIRD_LOCK", client.hello().firebirdLock);

  const bool headless = nobodyAtTheScreen();
  JournalOperator journal;
  WindowOperator op;
  op.setUnattended(journal, [headless] { return headless || TerminationSignals::stopRequested(); });
  SystemClock clock;
  QtTimerFactory timers;
  AttachedWindow window(client, op, clock, timers);
  op.setWindow(&window);
  const auto quit = [] { QCoreApplication::exit(0); };
  QObject::connect(&signals, &TerminationSignals::received, &app, quit);
  QObject::connect(&window, &AttachedWindow::closeRequested, &app, quit, Qt::QueuedConnection);
  QTimer reattach;
  reattach.setInterval(kRetryMs * 5);
  QElapsedTimer restarting;
  QObject::connect(&reattach, &QTimer::timeout, &app, [&] {
    if (client.connectTo(socketPath, kRetryMs)) {
      reattach.stop();
      window.reattached();
      client.start();
    } else if (client.turnedAway() || restarting.hasExpired(kRestartLimitMs)) {
      reattach.stop();
      op.inform(client.error());
      if (headless || op.ask(QStringLiteral("Закрыть окно?"))) quit();
    }
  });
  QObject::connect(
      &window, &AttachedWindow::serverLost, &app,
      [&](const QString& reason) {
        if (reason == QString::fromUtf16(kServerRestarting)) {
          restarting.start();
          reattach.start();
          return;
        }
        op.inform(reason);
        if (headless || op.ask(QStringLiteral("Закрыть окно?"))) quit();
      },
      Qt::QueuedConnection);
  client.start();
  window.showMaximized();
  const int code = KvelApplication::exec();
  op.setWindow(nullptr);
  return code;
}

}  // namespace kvel
