#pragma once

#include "core/LineDiagnostics.h"
#include "opc/ItemChangeSource.h"
#include "opc/ua/channel/UaServerLimits.h"
#include "opc/ua/history/UaHistorySettings.h"

#include <QHostAddress>
#include <QList>
#include <QString>

namespace kvel::ua {

inline constexpr quint16 kDefaultUaPort = 4840;

// "opc.tcp://localhost:<port>", as clients and the registration record name the endpoint.
QString uaEndpointUrl(quint16 port);

// 127.0.0.1 and ::1.
QList<QHostAddress> loopbackAddresses();

struct UaEndpointSettings {
  quint16 port = kDefaultUaPort;  // 0: any free port (tests)
  // The addresses listened on; QHostAddress::Any is every address of the machine.
  QList<QHostAddress> listen = loopbackAddresses();
  UaServerLimits limits;
  int tickMs = 10;  // how often batches, time-outs and publishing cycles are looked at
  const LineDiagnosticsSource* diagnostics = nullptr;  // must outlive the endpoint
  ItemChangeSource* itemChanges = nullptr;             // must outlive the endpoint

  // Whether other machines can reach the endpoint.
  bool beyondLoopback() const;
  // Security. Without a PKI folder only SecurityPolicy None is offered.
  QString pkiFolder;           // "<program>/pki": own/, trusted/, issuers/, rejected/
  QString usersFile;           // empty: no user names accepted
  bool allowAnonymous = true;  // [OPCUA] ANONYMOUS
  bool offerInsecure = false;  // [OPCUA] INSECURE: None and anonymous also beyond loopback
  UaHistorySettings history;   // without an archive, HistoryRead is not offered
};

}  // namespace kvel::ua
