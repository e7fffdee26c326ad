#pragma once

#include "core/LogSink.h"

#include <QString>

namespace kvel::ua {

class UaPki;
class UaUserStore;

// What the endpoint offers and with what it checks its peers; everything here lives on the
// endpoint's thread. Without a PKI only SecurityPolicy None is offered, as on a bare server.
struct UaEndpointSecurity {
  const UaPki* pki = nullptr;
  const UaUserStore* users = nullptr;  // null: no user names are accepted
  bool offerNone = true;               // SecurityPolicy None and its endpoint
  bool allowAnonymous = true;
  LogSink* log = nullptr;  // the endpoint's diagnostic log; may be null

  void logLine(const QString& line) const {
    if (log && log->isOn()) log->writeLine(line);
  }
};

}  // namespace kvel::ua
