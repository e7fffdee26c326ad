/*
 * Runs the node-opcua checking script as a child process and serves its requests. Each "need:"
 * line is passed to provide and then answered with "done:", while the event loop keeps turning in
 * 10 ms slices. The loop ends when the child has exited with no lines left to read, or after two
 * minutes. On timeout the child is killed and the run is reported unfinished.
 */
#include "tests/support/NodeOpcUaClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

namespace kvel::test {
namespace {

constexpr int kLimitMs = 120000;

QString scriptDir() { return QStringLiteral(KVEL_OPCUA_NODE_DIR); }

}  // namespace

QString nodeClientMissing() {
  // Checks only that the package's folder exists under the script folder.
  if (QDir(scriptDir() + QStringLiteral("/node_modules/node-opcua-client")).exists()) return {};
  return QStringLiteral("run: npm ci --prefix tests/opcua/node (scripts/install-deps.sh does)");
}

NodeClientRun runNodeClient(const QString& endpointUrl, const QByteArray& expectations,
                            const std::function<void(const QString& what)>& provide, const QString& script) {
  NodeClientRun run;
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(QStringLiteral("node"),
               {scriptDir() + QLatin1Char('/') + script, endpointUrl, QString::fromUtf8(expectations)});
  // A child that never starts gives the default run: not finished, with exit code -1.
  if (!client.waitForStarted()) return run;

  const QDeadlineTimer deadline(kLimitMs);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.waitForReadyRead(10);
    while (client.canReadLine()) {
      const QString line = QString::fromUtf8(client.readLine()).trimmed();
      if (line.isEmpty()) continue;
      if (!line.startsWith(QLatin1String("need:"))) {
        run.said << line;
        continue;
      }
      // mid(5) drops "need:", so "need:alarm" gives "alarm", which is both recorded and passed to
      // provide.
      const QString what = line.mid(5);
      run.said << what;
      provide(what);
      client.write(QStringLiteral("done:%1\n").arg(what).toUtf8());
    }
    // Lines buffered before the exit are still read on later passes before the loop is left.
    if (client.state() == QProcess::NotRunning && !client.canReadLine()) break;
  }
  if (client.state() != QProcess::NotRunning) {
    client.kill();
    client.waitForFinished();
    return run;
  }
  // Only a normal exit counts as finished; a crash leaves finished false but still records the
  // code.
  run.finished = client.exitStatus() == QProcess::NormalExit;
  run.exitCode = client.exitCode();
  return run;
}

}  // namespace kvel::test
