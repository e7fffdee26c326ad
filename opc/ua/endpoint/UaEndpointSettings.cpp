/*
 * Builds the URL clients are given, the default loopback listen list, and the test for any listen
 * address other machines reach; QHostAddress::Any counts as such.
 */
#include "opc/ua/endpoint/UaEndpointSettings.h"

#include <algorithm>

namespace kvel::ua {

QString uaEndpointUrl(quint16 port) { return QStringLiteral("opc.tcp://localhost:%1").arg(port); }

QList<QHostAddress> loopbackAddresses() {
  return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
}

bool UaEndpointSettings::beyondLoopback() const {
  return std::any_of(listen.begin(), listen.end(), [](const QHostAddress& address) { return !address.isLoopback(); });
}

}  // namespace kvel::ua
