/*
 * Builds the namespace and its veth pair with the ip command, one child process per step, each
 * step allowed 20 seconds. The names and the subnet are derived from the process id. The
 * constructor stops at the first failing step, keeps its message in m_unavailable and removes what
 * was already made. remove() runs again from the destructor and then does nothing.
 */
#include "tests/support/TestNetworkNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace kvel::test {

namespace {
constexpr int kCommandLimitMs = 20000;
}  // namespace

TestNetworkNamespace::TestNetworkNamespace() {
  // Root is checked first, so no ip command runs without it.
  if (geteuid() != 0) {
    m_unavailable = QStringLiteral("making a network namespace needs root");
    return;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
    m_unavailable = QStringLiteral("no ip command (iproute2) to make a network namespace");
    return;
  }
  const qint64 pid = QCoreApplication::applicationPid();
  const QString prefix = qEnvironmentVariable("KVEL_TEST_NETNS", QStringLiteral("kvel-test-"));
  m_name = prefix + QString::number(pid);
  // Link names are at most 15 characters.
  m_hostLink = QStringLiteral("kvt%1h").arg(pid % 10000000);
  // With pid 123456789 both links use 3456789: "kvt3456789h" on this side and "kvt3456789n" in the
  // namespace, 11 characters each.
  m_peerLink = QStringLiteral("kvt%1n").arg(pid % 10000000);
  m_subnet = QStringLiteral("10.213.%1.").arg(pid % 250 + 1);
  if (!ip({QStringLiteral("netns"), QStringLiteral("add"), m_name})) return;
  // Set only once the namespace exists, so remove() never deletes after a failed add.
  m_made = true;
  const QString ns = m_name;
  // Each step runs only if the one before succeeded; the peer end is moved into the namespace
  // before its address is set there with -n.
  const bool ready =
      ip({"link", "add", m_hostLink, "type", "veth", "peer", "name", m_peerLink}) &&
      ip({"link", "set", m_peerLink, "netns", ns}) && ip({"addr", "add", m_subnet + "1/30", "dev", m_hostLink}) &&
      ip({"link", "set", m_hostLink, "up"}) && ip({"-n", ns, "addr", "add", m_subnet + "2/30", "dev", m_peerLink}) &&
      ip({"-n", ns, "link", "set", m_peerLink, "up"}) && ip({"-n", ns, "link", "set", "lo", "up"});
  // remove() keeps the failing step's message rather than replacing it with "removed".
  if (!ready) remove();
}

TestNetworkNamespace::~TestNetworkNamespace() { remove(); }

bool TestNetworkNamespace::ip(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("ip"), arguments);
  const bool finished = process.waitForFinished(kCommandLimitMs);
  if (!finished) {
    // A command over the limit is killed and reaped, then reported as failed with whatever it
    // wrote to standard error.
    process.kill();
    process.waitForFinished();
  }
  if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
  m_unavailable =
      QStringLiteral("ip %1 failed: %2")
          .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
  return false;
}

void TestNetworkNamespace::remove() {
  if (!m_made) return;
  m_made = false;
  // Removal's own ip calls may overwrite m_unavailable, so the reason is saved first; after a
  // clean removal it reads "removed", which keeps the object unavailable.
  const QString why = m_unavailable;
  // Deleting one end of the pair deletes both; the other end may be gone with the namespace.
  ip({QStringLiteral("link"), QStringLiteral("del"), m_hostLink});
  ip({QStringLiteral("netns"), QStringLiteral("del"), m_name});
  m_unavailable = why.isEmpty() ? QStringLiteral("removed") : why;
}

}  // namespace kvel::test
