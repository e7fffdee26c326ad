#pragma once

#include <QString>
#include <QStringList>

namespace kvel::test {

// Another machine on a wire of the test's own: a network namespace joined to this one by a
// veth pair, this side holding 10.213.N.1/30 and the namespace's side 10.213.N.2/30. Nothing
// else of the machine's network is touched, and everything made goes with the object. The
// namespace's name starts with KVEL_TEST_NETNS when that is set, else with "kvel-test-".
class TestNetworkNamespace {
 public:
  TestNetworkNamespace();
  ~TestNetworkNamespace();
  TestNetworkNamespace(const TestNetworkNamespace&) = delete;
  TestNetworkNamespace& operator=(const TestNetworkNamespace&) = delete;

  // Empty when the namespace is there; else why it could not be made.
  QString unavailable() const { return m_unavailable; }
  // This side's address, the one a server in the test listens on.
  QString hostAddress() const { return m_subnet + QStringLiteral("1"); }
  // Runs a program inside the namespace when put before its command line.
  QStringList launcher() const {
    return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name};
  }

 private:
  // Runs ip with `arguments`; on failure keeps why in m_unavailable.
  bool ip(const QStringList& arguments);
  void remove();

  QString m_name;
  QString m_hostLink;
  QString m_peerLink;
  QString m_subnet;  // "10.213.N."
  bool m_made = false;
  QString m_unavailable;
};

}  // namespace kvel::test
