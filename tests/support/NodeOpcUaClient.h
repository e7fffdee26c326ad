#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kvel::test {

// node-opcua's client (an OPC UA client that no one here wrote) running the project's
// checking script as a child process. The script asks for changes with "need:<what>" lines,
// waits for "done:<what>" and ends with "ok" when every check held. The event loop keeps
// running meanwhile, so a server on the test's own thread goes on working.
struct NodeClientRun {
  QStringList said;  // the script's lines, "need:" dropped
  bool finished = false;
  int exitCode = -1;
};

// Empty when the client package is installed; otherwise what to run to install it.
QString nodeClientMissing();

// Runs the script (in tests/opcua/node) against `endpointUrl` with `expectations` (JSON);
// `provide` makes each asked change happen before the script is told it is done.
NodeClientRun runNodeClient(const QString& endpointUrl, const QByteArray& expectations,
                            const std::function<void(const QString& what)>& provide,
                            const QString& script = QStringLiteral("endToEnd.js"));

}  // namespace kvel::test
