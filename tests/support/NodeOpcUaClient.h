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

// Runs the script (a file of tests/opcua/node) against `endpointUrl` with `expectations`
// (JSON); `provide` makes each asked change happen before the script is told it is done.
// `launcher` runs node through another program (as "ip netns exec NAME"); empty runs it
// directly.
NodeClientRun runNodeClient(const QString& endpointUrl, const QByteArray& expectations,
                            const std::function<void(const QString& what)>& provide,
                            const QString& script = QStringLiteral("endToEnd.js"), const QStringList& launcher = {});

// Runs one script of the folder with `arguments` to its end and answers its standard output,
// without talking to it meanwhile; empty when it did not start or end in time.
QString runNodeScript(const QString& script, const QStringList& arguments);

}  // namespace kvel::test
