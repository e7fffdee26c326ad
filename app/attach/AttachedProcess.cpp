#include "app/attach/AttachedProcess.h"

#include "app/ApplicationTitle.h"
#include "app/Attendance.h"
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

// The server's socket tried again and again until it answers, turns the window away, or the
// time allowed has passed: a server that has just taken the folder opens its socket only once
// it has started, and one that restarts closes it for a while.
class ServerReach {
 public:
  enum class Outcome { Reached, TryAgain, GaveUp };

  ServerReach(channel::ChannelClient& client, const QString& socketPath) : m_client(client), m_socketPath(socketPath) {}

  void start(int limitMs) {
    m_limitMs = limitMs;
    m_since.start();
  }
  Outcome attempt(int waitMs) {
    if (m_client.connectTo(m_socketPath, waitMs)) return Outcome::Reached;
    if (m_client.turnedAway() || m_since.hasExpired(m_limitMs)) return Outcome::GaveUp;
    return Outcome::TryAgain;
  }

 private:
  channel::ChannelClient& m_client;
  const QString m_socketPath;
  int m_limitMs = 0;
  QElapsedTimer m_since;
};

// Before the window exists there is nothing else to do: waits between the attempts.
bool connectWhileStarting(ServerReach& reach) {
  reach.start(kConnectLimitMs);
  for (;;) {
    const ServerReach::Outcome outcome = reach.attempt(kConnectLimitMs);
    if (outcome != ServerReach::Outcome::TryAgain) return outcome == ServerReach::Outcome::Reached;
    QThread::msleep(kRetryMs);
  }
}

}  // namespace

int runAttachedWindow(int argc, char** argv, const QString& programDir) {
  KvelApplication app(argc, argv);
  KvelApplication::setQuitOnLastWindowClosed(false);
  setApplicationTitle(QLatin1String(kProductName));
  TerminationSignals signals;
  channel::ChannelClient client;
  ServerReach reach(client, channelSocketPath(programDir));
  if (!connectWhileStarting(reach)) {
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
  QObject::connect(&reattach, &QTimer::timeout, &app, [&] {
    const ServerReach::Outcome outcome = reach.attempt(kRetryMs);
    if (outcome == ServerReach::Outcome::Reached) {
      reattach.stop();
      window.reattached();
      client.start();
    } else if (outcome == ServerReach::Outcome::GaveUp) {
      reattach.stop();
      op.inform(client.error());
      if (headless || op.ask(QStringLiteral("Закрыть окно?"))) quit();
    }
  });
  QObject::connect(
      &window, &AttachedWindow::serverLost, &app,
      [&](const QString& reason) {
        if (reason == QString::fromUtf16(kServerRestarting)) {
          reach.start(kRestartLimitMs);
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
